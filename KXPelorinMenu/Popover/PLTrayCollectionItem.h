#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <memory>

class PLPopover;

namespace menu {

class PLTrayCollectionItem;

class PLTrayCollectionItemDelegate {
public:
    virtual ~PLTrayCollectionItemDelegate() = default;
    virtual void collectionViewItemQuestionActionPoint(PLTrayCollectionItem& item, const QPoint& point) = 0;
    virtual void collectionViewItemCloseActionBtn(PLTrayCollectionItem& item, QPushButton* button) = 0;
    // A click on the tile.
    virtual void collectionViewDidSelectItem(PLTrayCollectionItem& item) = 0;
};

// One tile of the popover's action grid: "title", "key" and "image".
struct PLTrayAction {
    QString title;
    QString key;
    QString image;
    bool operator==(const PLTrayAction&) const = default;
};

// A tile: icon and title; while the pointer is over it, a green tint, a question tag and a close
// button.
class PLTrayCollectionItem : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{100, 72};

    explicit PLTrayCollectionItem(QWidget* parent = nullptr);
    ~PLTrayCollectionItem() override;

    void setData(const PLTrayAction& data);
    const PLTrayAction& data() const { return data_; }
    void setDelegate(PLTrayCollectionItemDelegate* delegate) { delegate_ = delegate; }
    bool isHovered() const { return isHovered_; }
    void setHovered(bool hovered);

    QLabel* iconImageView() const { return iconImageView_; }
    QLabel* label() const { return label_; }
    QPushButton* questionTag() const { return questionTag_; }
    QPushButton* closeBtn() const { return closeBtn_; }
    PLPopover* popover() const { return popover_.get(); }

    // A button showing the image, or the fallback text when the image is missing.
    static QPushButton* imageButton(QWidget* parent, const QString& image, const QString& fallback);

    void clickQuestionTag();
    void clickCloseBtn();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void closePopover();

    PLTrayAction data_;
    PLTrayCollectionItemDelegate* delegate_ = nullptr;
    bool isHovered_ = false;
    QLabel* iconImageView_;
    QLabel* label_;
    QPushButton* questionTag_;
    QPushButton* closeBtn_;
    std::unique_ptr<PLPopover> popover_;
};

}  // namespace menu
