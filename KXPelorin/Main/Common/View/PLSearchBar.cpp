#include "PLSearchBar.h"

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QHideEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QWindow>

#include <algorithm>

#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Utility/Localize.h"

namespace {

constexpr int kButtonSize = 32;
constexpr int kInset = 6;

// At the image's own size, not scaled to the button.
void showImage(QPushButton* button, const QImage& image) {
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    button->setIconSize(image.isNull() ? QSize(0, 0) : image.deviceIndependentSize().toSize());
}

QPushButton* makeImageButton(QWidget* parent, const QImage& image) {
    auto* button = new QPushButton(parent);
    button->setGeometry(0, 0, 0, 0);
    button->setFlat(true);
    // Clicking it must not take the focus from the field being edited.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    showImage(button, image);
    return button;
}

}  // namespace

PLSearchBar::PLSearchBar(QWidget* parent) : QWidget(parent) { commonInit(); }

PLSearchBar::~PLSearchBar() {
    // Removed before the children go: the field's loss of focus then is no end of editing to
    // report to an owner that may be half gone.
    if (monitoring_) qApp->removeEventFilter(this);
}

void PLSearchBar::commonInit() {
    setupEventListener();

    isHovered_ = false;
    bgColor_ = PLColor::pl_color(0xFFFFFF, 0.1);
    cornerRadius_ = 20.0;
    borderColor_ = PLColor::pl_color(0x00DA4A);
    borderWidth_ = 1.0;
    layerBgColor_ = bgColor_;
    setAttribute(Qt::WA_Hover);

    textField_ = new QLineEdit(this);
    textField_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    textField_->setFrame(false);
    textField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    textField_->setFont(PLFont::systemFont(12));
    QPalette palette = textField_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, PLColor::pl_color(0xFFFFFF));
    palette.setColor(QPalette::PlaceholderText, PLColor::pl_color(0xFFFFFF, 0.52));
    textField_->setPalette(palette);
    // Its own style rules, so a style sheet higher up (a page's) cannot give it the default white field.
    textField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    textField_->setAutoFillBackground(false);
    textField_->setPlaceholderText(QString::fromStdString(Localize::localizedString("please enter...")));
    // Only the user's edits are reported, not texts put in by code.
    connect(textField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (textDidChange) textDidChange(text);
        clearButtonHidden(text.isEmpty());
    });

    clearButton_ = makeImageButton(this, PLImage::named(QStringLiteral("icon_common_close")));
    clearButton_->hide();
    connect(clearButton_, &QPushButton::clicked, this, &PLSearchBar::clearButtonClicked);

    searchButton_ = makeImageButton(this, PLImage::named(QStringLiteral("icon_common_search")));
    connect(searchButton_, &QPushButton::clicked, this, &PLSearchBar::searchAction);

    layoutChildren();
}

void PLSearchBar::setupEventListener() {
    if (monitoring_) return;
    qApp->installEventFilter(this);
    monitoring_ = true;
}

void PLSearchBar::layoutChildren() {
    const int h = height();
    const int top = (h - kButtonSize) / 2;
    clearButton_->setGeometry(width() - kInset - kButtonSize, top, kButtonSize, kButtonSize);
    searchButton_->setGeometry(width() - kButtonSize, top, kButtonSize, kButtonSize);
    const int fieldHeight = textField_->sizeHint().height();
    const int fieldRight = searchButton_->x() - kInset;
    textField_->setGeometry(kInset, (h - fieldHeight) / 2, std::max(0, fieldRight - kInset), fieldHeight);
}

void PLSearchBar::resetSearBar() {
    textField_->setText(QString());
    clearButtonHidden(true);
    endEditingInWindow();
}

QString PLSearchBar::value() const { return textField_->text(); }

void PLSearchBar::setValue(const QString& value) { textField_->setText(value); }

void PLSearchBar::setSearchImage(const QImage& image) {
    searchImage_ = image;
    showImage(searchButton_, image);
}

void PLSearchBar::setClearImage(const QImage& image) {
    clearImage_ = image;
    showImage(clearButton_, image);
}

void PLSearchBar::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    update();
}

void PLSearchBar::setIsHovered(bool hovered) {
    if (hovered == isHovered_) return;
    isHovered_ = hovered;
    if (hovered) {
        layerBorderWidth_ = borderWidth_;
        setLayerBorderColor(borderColor_);
    } else if (!isTextBeingEdited()) {
        // The border stays while the user is typing.
        setLayerBorderColor(std::nullopt);
    }
}

void PLSearchBar::clearButtonHidden(bool hidden) {
    clearButton_->setHidden(hidden);
    searchButton_->setHidden(!hidden);
}

void PLSearchBar::searchAction() {
    if (!textField_->text().isEmpty()) {
        clearButtonHidden(false);
    } else {
        searchButton_->show();
    }
    if (isHovered_) {
        setLayerBorderColor(borderColor_);
        // Focus moves straight to the field: ending the editing first would report an end that
        // the user did not make.
        textField_->setFocus(Qt::MouseFocusReason);
    } else {
        setLayerBorderColor(std::nullopt);
        endEditingInWindow();
    }
}

void PLSearchBar::clearButtonClicked() {
    textField_->setText(QString());
    clearButtonHidden(true);
    searchButton_->show();
    textField_->setFocus(Qt::OtherFocusReason);
    if (textDidChange) textDidChange(QString());
}

// Installed on the application, so it also sees the field's own events.
bool PLSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == textField_ && event->type() == QEvent::FocusOut) {
        fieldWillEndEditing();
        if (textDidEndEditing) textDidEndEditing(textField_->text());
        return false;
    }
    // Input reaches the window before any widget (and before a click hands out the focus), so the
    // bar looks at it there, once per event, and only in its own window: every bar sees every
    // event, and one bar's answer must never undo another's.
    if (!qobject_cast<QWindow*>(watched) || watched != window()->windowHandle()) return false;
    if (event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) {
            clearButtonHidden(textField_->text().isEmpty());
            setLayerBorderColor(std::nullopt);
            endEditingInWindow();
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        // A click on another bar is that bar's: ending the editing here would take the focus
        // it is handing to its field.
        if (!isHovered_ && onAnotherBar(window()->childAt(mouse->position().toPoint()))) return false;
        searchAction();
    }
    return false;
}

void PLSearchBar::fieldWillEndEditing() {
    if (!isTextBeingEdited()) setLayerBorderColor(std::nullopt);
    textField_->deselect();
    textField_->setCursorPosition(0);
}

// This bar's text: another field being edited (another bar's) keeps no border here.
bool PLSearchBar::isTextBeingEdited() const { return window()->focusWidget() == textField_; }

void PLSearchBar::endEditingInWindow() {
    if (QWidget* focus = window()->focusWidget()) focus->clearFocus();
}

bool PLSearchBar::onAnotherBar(QWidget* widget) const {
    for (QWidget* each = widget; each; each = each->parentWidget())
        if (auto* bar = qobject_cast<PLSearchBar*>(each)) return bar != this;
    return false;
}

void PLSearchBar::setLayerBorderColor(std::optional<QColor> color) {
    if (layerBorderColor_ == color) return;
    layerBorderColor_ = color;
    update();
}

void PLSearchBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const double radius = std::min({cornerRadius_, bounds.width() / 2, bounds.height() / 2});
    QPainterPath background;
    background.addRoundedRect(bounds, radius, radius);
    painter.fillPath(background, layerBgColor_);
    if (layerBorderColor_ && layerBorderWidth_ > 0) {
        // Drawn inside the bounds, like a layer's border.
        const double half = layerBorderWidth_ / 2;
        QPainterPath border;
        const double inner = std::max(0.0, radius - half);
        border.addRoundedRect(bounds.adjusted(half, half, -half, -half), inner, inner);
        painter.setPen(QPen(*layerBorderColor_, layerBorderWidth_));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(border);
    }
}

void PLSearchBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void PLSearchBar::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setIsHovered(true);
}

void PLSearchBar::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setIsHovered(false);
}

void PLSearchBar::hideEvent(QHideEvent* event) {
    // Without the pointer tracking of a shown view, the bar cannot stay hovered.
    QWidget::hideEvent(event);
    setIsHovered(false);
}
