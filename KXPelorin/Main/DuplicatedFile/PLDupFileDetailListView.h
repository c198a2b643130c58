#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PLDupFileRows.h"

class PLDupFileModel;
class PLDupFileViewModel;
class PLFileObject;
class PLLabel;
class PLPrimaryButton;
class QLabel;
class QListView;

// The copies of the shown group, one row each. Rows follow their copies' isSelected wherever it
// is set; the copies are those of the group when it was assigned.
class PLDupFileDetailListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The role that carries the row's PLFileObject pointer.
    static constexpr int kFileRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;
    ~PLDupFileDetailListModel() override;

    // False when the group lists the copies already shown, in the same order: nothing is reset.
    bool setGroup(const std::shared_ptr<PLDupFileModel>& group);
    const std::shared_ptr<PLFileObject>& file(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void unwatch();
    std::vector<std::shared_ptr<PLFileObject>> files_;
    std::vector<std::uint64_t> observations_;
    mutable dupfile::RowTexts texts_;
};

// One row of the copy list, 64 high: a rounded background inset 16 at the sides and 4 above and
// below; check box, icon, name over path on the left, size over date on the right, and a reveal
// button left of the date while the mouse is over the row. Drawn, not built of widgets: a group
// may hold thousands of copies.
class PLDupFilePreListCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;

    explicit PLDupFilePreListCell(QObject* parent = nullptr);

    // A click on the row's check box; the list decides.
    std::function<void(const QModelIndex& index)> checkButtonClick;
    // Shows the copy in the file manager.
    std::function<void(const std::string& path)> revealFile;

    // The row's background inside an item's rectangle, and the parts inside the background.
    static QRect backgroundRect(const QRect& item);
    static QRect checkRect(const QRect& background);
    static QRect iconRect(const QRect& background);
    static QRect titleRect(const QRect& background);
    static QRect pathRect(const QRect& background);
    static QRect sizeRect(const QRect& background);
    static QRect timeRect(const QRect& background);
    static QRect finderRect(const QRect& background);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

// The question before the last unmarked copy of a file is marked.
class PLDupFileDeleteTipView : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileDeleteTipView(QWidget* parent = nullptr);
    std::function<void()> sureDeleteFile;
    std::function<void()> notDeleteFile;
    void setDesc(const QString& desc);

    QLabel* logoView = nullptr;
    PLLabel* titleLabel = nullptr;
    PLLabel* descLabel = nullptr;
    PLPrimaryButton* yesButton = nullptr;
    PLPrimaryButton* noButton = nullptr;
};

// The copies of the shown group, with the group's summary and its two select buttons.
class PLDupFileDetailListView : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileDetailListView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent = nullptr);

    std::function<void()> autoSelectAction;
    std::function<void()> cancelSelectAction;
    void setModel(std::shared_ptr<PLDupFileModel> model);
    const std::shared_ptr<PLDupFileModel>& model() const { return model_; }
    void setHeaderInfo();
    // As a click on that copy's check box.
    void setcheckedItem(const std::shared_ptr<PLFileObject>& file);
    // The background of a row, in the list viewport's coordinates.
    QRect rowRect(int row) const;

    PLLabel* descLabel = nullptr;
    PLPrimaryButton* autoButton = nullptr;
    PLPrimaryButton* cancelButton = nullptr;
    QListView* listView = nullptr;
    PLDupFileDetailListModel* listModel = nullptr;
    PLDupFilePreListCell* cell = nullptr;

private:
    std::shared_ptr<PLDupFileViewModel> viewModel_;
    std::shared_ptr<PLDupFileModel> model_;
};
