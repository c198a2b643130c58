/*
 * Makes QLabel behave like a label-style text field. It shows plain text aligned top-leading, is
 * mouse-selectable, and paints its own background colour. The text colour lives in the palette.
 * Line break modes work in three ways: word wrapping turns on QLabel's wrap, clipping keeps
 * QLabel's painting, and truncating modes elide the text themselves only when it is wider than the
 * content area. minimumSizeHint lets truncating labels shrink to an ellipsis.
 */
#include "PLLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QStyle>

namespace {

Qt::TextElideMode elideMode(PLLabel::LineBreakMode mode) {
    switch (mode) {
        case PLLabel::LineBreakMode::TruncatingHead: return Qt::ElideLeft;
        case PLLabel::LineBreakMode::TruncatingMiddle: return Qt::ElideMiddle;
        // Covers TruncatingTail. paintEvent calls this only for truncating modes.
        default: return Qt::ElideRight;
    }
}

}  // namespace

PLLabel* PLLabel::pl_label(QWidget* parent) {
    auto* label = new PLLabel(parent);
    label->setFrameShape(QFrame::NoFrame);
    label->setBackgroundColor(QColor(0, 0, 0, 0));
    return label;
}

PLLabel::PLLabel(QWidget* parent) : QLabel(parent) {
    // With auto-fill off, the only background is the one paintEvent fills.
    setAutoFillBackground(false);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setSelectable(true);
}

QColor PLLabel::textColor() const { return palette().color(QPalette::WindowText); }

void PLLabel::setTextColor(const QColor& color) {
    QPalette p = palette();
    // All three colour groups are set so the colour holds in inactive and disabled windows. Both
    // roles are set because the label draws with WindowText and Text is the text-field role.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::WindowText, color);
        p.setColor(group, QPalette::Text, color);
    }
    setPalette(p);
}

void PLLabel::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    // Repaints at once so the new fill shows.
    update();
}

bool PLLabel::isSelectable() const { return textInteractionFlags().testFlag(Qt::TextSelectableByMouse); }

void PLLabel::setSelectable(bool selectable) {
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
}

void PLLabel::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    // Only WordWrapping wraps. updateGeometry is needed because the size hints change with the
    // mode.
    setWordWrap(mode == LineBreakMode::WordWrapping);
    updateGeometry();
    update();
}

QSize PLLabel::minimumSizeHint() const {
    QSize size = QLabel::minimumSizeHint();
    // A truncating label may shrink down to its ellipsis.
    if (truncates()) {
        const QMargins m = contentsMargins();
        // The width becomes the ellipsis' advance plus the contents margins and twice the margin;
        // QLabel's height is kept.
        size.setWidth(fontMetrics().horizontalAdvance(QString(QChar(0x2026))) + m.left() + m.right() + 2 * margin());
    }
    return size;
}

void PLLabel::paintEvent(QPaintEvent* event) {
    if (backgroundColor_.alpha() > 0) {
        QPainter painter(this);
        painter.fillRect(rect(), backgroundColor_);
    }
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Text that fits, and every non-truncating mode, is painted by QLabel unchanged.
    if (!truncates() || fontMetrics().horizontalAdvance(text()) <= area.width()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QString shown = fontMetrics().elidedText(text(), elideMode(lineBreakMode_), area.width());
    // visualAlignment mirrors leading and trailing for right-to-left layouts.
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

bool PLLabel::truncates() const {
    // True for the three truncating modes only.
    return lineBreakMode_ != LineBreakMode::Clipping && lineBreakMode_ != LineBreakMode::WordWrapping;
}
