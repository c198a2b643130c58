/*
 * Builds one action tile: a centred 32-pixel icon over a one-line title, with a question tag at
 * the top left and a close button at the top right that show only while the pointer is over the
 * tile. Enter and leave events go through setHovered, which toggles the corner buttons and
 * repaints the tint. A left-button release inside the tile and a click on the close button are
 * passed to the delegate. The question tag opens the tile's own popover, which setHovered and the
 * next tag click close again.
 */
#include "KXPelorinMenu/Popover/PLTrayCollectionItem.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "KXPelorin/Main/Common/View/PLPopover.h"
#include "KXPelorin/Main/Common/View/PLPopoverViewController.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Logs/PLLog.h"

namespace menu {

namespace {

// Corner buttons start hidden, 16 by 16, flat and transparent; setHovered shows them. The white
// text colour only matters when the image is missing and the fallback character is drawn instead.
QPushButton* cornerButton(QWidget* parent, const QString& image, const QString& fallback) {
    auto* button = PLTrayCollectionItem::imageButton(parent, image, fallback);
    button->setFlat(true);
    button->setFixedSize(16, 16);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: white; background: transparent; }"));
    button->hide();
    return button;
}

}  // namespace

// The button is given a parent, so the parent widget owns and deletes it. A null image from
// PLImage::named selects the text fallback, so a missing picture still leaves a clickable glyph.
QPushButton* PLTrayCollectionItem::imageButton(QWidget* parent, const QString& image, const QString& fallback) {
    auto* button = new QPushButton(parent);
    const QImage picture = PLImage::named(image);
    if (picture.isNull()) {
        button->setText(fallback);
    } else {
        button->setIcon(QIcon(QPixmap::fromImage(picture)));
    }
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

PLTrayCollectionItem::PLTrayCollectionItem(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize);
    setAttribute(Qt::WA_Hover);
    iconImageView_ = new QLabel(this);
    // Centres the 32-pixel icon across the tile: with kSize 100 by 72 it sits at x 34, y 10, and
    // the title below spans the full width from y 46 for 18 pixels.
    iconImageView_->setGeometry((kSize.width() - 32) / 2, 10, 32, 32);
    iconImageView_->setAlignment(Qt::AlignCenter);
    label_ = new QLabel(this);
    label_->setGeometry(0, 46, kSize.width(), 18);
    label_->setAlignment(Qt::AlignCenter);
    label_->setStyleSheet(QStringLiteral("color: white; font-size: 12px; background: transparent;"));
    questionTag_ = cornerButton(this, QStringLiteral("question"), QStringLiteral("?"));
    questionTag_->move(4, 4);
    closeBtn_ = cornerButton(this, QStringLiteral("icon_tray_close"), QStringLiteral("×"));
    // 20 from the right edge leaves a 4-pixel inset (100 - 20 = 80, and 80 + 16 = 96), matching
    // the question tag's 4 pixels on the left.
    closeBtn_->move(kSize.width() - 20, 4);
    connect(questionTag_, &QPushButton::clicked, this, &PLTrayCollectionItem::clickQuestionTag);
    connect(closeBtn_, &QPushButton::clicked, this, &PLTrayCollectionItem::clickCloseBtn);
}

PLTrayCollectionItem::~PLTrayCollectionItem() = default;

// Equal data returns early, so setting the same action again does not reload the image; an unknown
// image name leaves the icon label with a null pixmap.
void PLTrayCollectionItem::setData(const PLTrayAction& data) {
    if (data == data_) return;
    data_ = data;
    label_->setText(data.title);
    iconImageView_->setPixmap(QPixmap::fromImage(PLImage::named(data.image)));
}

// Visibility and repaint change only on a real transition, but the popover is closed on every
// call, so both entering and leaving the tile dismiss a question popover opened earlier.
void PLTrayCollectionItem::setHovered(bool hovered) {
    if (hovered != isHovered_) {
        isHovered_ = hovered;
        questionTag_->setVisible(hovered);
        closeBtn_->setVisible(hovered);
        update();
    }
    closePopover();
}

void PLTrayCollectionItem::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void PLTrayCollectionItem::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

// Only a left-button release whose position is still inside the tile selects it, so pressing and
// dragging out cancels; with no delegate set the click does nothing.
void PLTrayCollectionItem::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && delegate_)
        delegate_->collectionViewDidSelectItem(*this);
}

// Nothing is painted while not hovered, leaving the tile transparent; when hovered the whole rect
// is filled with a rounded tint of radius 4.
void PLTrayCollectionItem::paintEvent(QPaintEvent*) {
    if (!isHovered_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PLColor::pl_color(0x00DA4A, 0.1));
    painter.drawRoundedRect(rect(), 4, 4);
}

// Any earlier popover is closed first, and assigning the new one to popover_ destroys the old
// object. The new one is anchored on the tag's geometry, in this tile's coordinates, at its minX
// edge.
void PLTrayCollectionItem::clickQuestionTag() {
    PLLog::info("弹出提示窗");
    closePopover();
    popover_ = std::make_unique<PLPopover>(std::make_shared<PLPopoverViewController>());
    popover_->showRelativeTo(questionTag_->geometry(), this, PLRectEdge::minX);
}

// The close button itself is handed on, so the delegate can anchor something at it.
void PLTrayCollectionItem::clickCloseBtn() {
    PLLog::info("clickCloseBtn");
    if (delegate_) delegate_->collectionViewItemCloseActionBtn(*this, closeBtn_);
}

void PLTrayCollectionItem::closePopover() {
    if (popover_) popover_->close();
}

}  // namespace menu
