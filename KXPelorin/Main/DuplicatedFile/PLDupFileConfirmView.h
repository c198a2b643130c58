#pragma once

#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PLFileObject;
class PLLabel;
class PLPrimaryButton;
class QListView;

// One row of the confirm dialog, 48 high: the copy's icon, name over path on the left, size
// over date on the right, a reveal button beside the date while the mouse is over the row.
// Drawn, not built of widgets: the list may hold every copy of a large scan.
class PLDupFileConfirmCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 48;
    static constexpr int kSpacing = 4;
    // The model's role that carries the row's PLFileObject pointer.
    static constexpr int kFileRole = Qt::UserRole + 1;

    explicit PLDupFileConfirmCell(QObject* parent = nullptr);

    // Shows the file in the file manager; the dialog stays up.
    std::function<void(const std::string& path)> revealFile;

    // The row inside an item's rectangle (the rest is the gap to the next row).
    static QRect rowRect(const QRect& item);
    // Where the parts of a row lie inside the row's rectangle.
    static QRect iconRect(const QRect& row);
    static QRect titleRect(const QRect& row);
    static QRect pathRect(const QRect& row);
    static QRect sizeRect(const QRect& row);
    static QRect timeRect(const QRect& row);
    static QRect finderRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

// Lists the copies about to be moved, with Cancel and Confirm. 720 x 560.
class PLDupFileConfirmView : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileConfirmView(QWidget* parent = nullptr);

    std::function<void()> sureAction;
    std::function<void()> cancelAction;
    void setSelectedFiles(const std::vector<std::shared_ptr<PLFileObject>>& files);
    const std::vector<std::shared_ptr<PLFileObject>>& selectedFiles() const { return selectedFiles_; }

    PLLabel* titleLabel = nullptr;
    QListView* listView = nullptr;
    PLDupFileConfirmCell* cell = nullptr;
    PLPrimaryButton* cancelButton = nullptr;
    PLPrimaryButton* sureButton = nullptr;

private:
    std::vector<std::shared_ptr<PLFileObject>> selectedFiles_;
};
