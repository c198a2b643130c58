/*
 * Draws one release-note row: a small dot at the left and a word-wrapped label beside it. The
 * constructor names the widget after its class, so the table can reuse it, then builds both parts
 * and places them. setStringValue stores the text, escapes it into a rich-text paragraph and lays
 * out again. layout runs on every resize and sizes the label from the cell's width, and
 * heightForWidth measures the same text width so the table can give the row its height.
 */
#include "KXPelorin/Main/Update/PLUpdateTipsCell.h"

#include <QLabel>
#include <QResizeEvent>

#include <algorithm>

#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"

namespace {

// The text starts at 16 + 6 + 7 = 29 and stops 16 before the right edge.
constexpr int kIconLeft = 16;
constexpr int kIconSize = 6;
constexpr int kTitleGap = 7;
constexpr int kTitleTop = 3;
constexpr int kTitleRightInset = 16;
constexpr int kTitleMinHeight = 16;
constexpr int kLineSpacing = 6;

int titleLeft() { return kIconLeft + kIconSize + kTitleGap; }

}  // namespace

PLUpdateTipsCell::PLUpdateTipsCell(QWidget* parent) : QWidget(parent) {
    // PLUpdateTableView pools freed cells by object name, and PLUpdateStartView asks for them by
    // class name, so the two must match.
    setObjectName(metaObject()->className());
    setupUI();
}

QLabel* PLUpdateTipsCell::iconImageView() {
    if (!iconImageView_) {
        iconImageView_ = new QLabel(this);
        iconImageView_->setScaledContents(true);
        iconImageView_->setPixmap(QPixmap::fromImage(PLImage::named("icon_update_pretip")));
    }
    return iconImageView_;
}

PLLabel* PLUpdateTipsCell::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = PLLabel::pl_label(this);
        titleLabel_->setFont(PLFont::systemFont(14));
        QColor colour = PLColor::pl_color("#FFFFFF");
        // White at 88 % opacity.
        colour.setAlphaF(0.88);
        titleLabel_->setTextColor(colour);
        titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        titleLabel_->setLineBreakMode(PLLabel::LineBreakMode::WordWrapping);
        titleLabel_->setTextFormat(Qt::RichText);
        titleLabel_->setSelectable(false);
    }
    return titleLabel_;
}

void PLUpdateTipsCell::setStringValue(const QString& value) {
    stringValue_ = value;
    updateTitle();
}

void PLUpdateTipsCell::setupUI() {
    iconImageView();
    titleLabel();
    layout();
}

void PLUpdateTipsCell::updateTitle() {
    // Rich text only to carry the paragraph's line spacing; the line itself is shown as written.
    titleLabel()->setText(QStringLiteral("<p style=\"-qt-line-height-type:line-distance; line-height:%1px;\">%2</p>")
                              .arg(kLineSpacing)
                              .arg(stringValue_.toHtmlEscaped()));
    // The wrapped height may have changed, so the label is resized at once and updateGeometry
    // tells the layout the height hint is stale.
    layout();
    updateGeometry();
}

void PLUpdateTipsCell::layout() {
    // A cell 300 wide leaves 300 − 29 − 16 = 255 for the text; a cell narrower than 45 gives 0.
    titleWidth_ = std::max(0, width() - titleLeft() - kTitleRightInset);
    const int textHeight = std::max(kTitleMinHeight, titleLabel()->heightForWidth(titleWidth_));
    // The label is at least as tall as its wrapped text, and never under 16. It is stretched to
    // the cell's bottom when the cell is taller.
    titleLabel()->setGeometry(titleLeft(), kTitleTop, titleWidth_, std::max(textHeight, height() - kTitleTop));
    // The dot sits 6 below the text's top, next to the first line.
    iconImageView()->setGeometry(kIconLeft, kTitleTop + 6, kIconSize, kIconSize);
}

int PLUpdateTipsCell::heightForWidth(int width) const {
    const int textWidth = std::max(0, width - titleLeft() - kTitleRightInset);
    // Before the label exists the text counts as one 16-pixel line.
    const int textHeight = titleLabel_ ? titleLabel_->heightForWidth(textWidth) : kTitleMinHeight;
    // Height is the 3-pixel top gap plus the text height, never under 16; one short line gives 19.
    return kTitleTop + std::max(kTitleMinHeight, textHeight);
}

void PLUpdateTipsCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layout();
}
