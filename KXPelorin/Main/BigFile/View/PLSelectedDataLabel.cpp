/*
 * Shows how many files are ticked and their total size. Each figure is a large number with two
 * small captions stacked beside it, and a thin line separates the two groups. The setters update
 * text and call place, which lays the parts out left to right. contentWidth adds up the same
 * widths and gaps as place, so owners can size the widget to fit.
 */
#include "KXPelorin/Main/BigFile/View/PLSelectedDataLabel.h"

#include <QPainter>
#include <QPainterPath>

#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Extension/StringExtension.h"

namespace {

// Builds one plain-text label in the given font, colour and text.
PLLabel* label(QWidget* parent, const QFont& font, const char* colour, const QString& text) {
    PLLabel* l = PLLabel::pl_label(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setTextColor(PLColor::pl_color(colour));
    l->setText(text);
    return l;
}

QString largeFiles(const char* key) { return QString::fromStdString(StringExtension::localized(key, StringExtension::largeFiles())); }

// Clamps a label's hinted width to zero or more.
int textWidth(const PLLabel* l) { return std::max(l->sizeHint().width(), 0); }

}  // namespace

PLSelectedDataLabel::PLSelectedDataLabel(QWidget* parent) : QWidget(parent) {
    countLabel_ = label(this, PLFont::kstFont(32), "#FFFFFF", QString());
    countLabel_->setAlignment(Qt::AlignCenter);
    unit1label_ = label(this, PLFont::systemFont(12), "#FFFFFF8A", largeFiles("File"));
    tip1Label_ = label(this, PLFont::systemFont(12), "#FFFFFF8A", largeFiles("selected"));
    line_ = new QWidget(this);
    line_->setAutoFillBackground(true);
    QPalette p = line_->palette();
    p.setColor(QPalette::Window, PLColor::pl_color("#1D2B40"));
    line_->setPalette(p);
    sizeLabel_ = label(this, PLFont::kstFont(32), "#FFFFFF", QStringLiteral("0.0"));
    sizeLabel_->setAlignment(Qt::AlignCenter);
    unitLabel_ = label(this, PLFont::systemFont(12), "#FFFFFF8A", QStringLiteral("B"));
    tipLabel_ = label(this, PLFont::systemFont(12), "#FFFFFF8A", largeFiles("selected"));
    place();
}

void PLSelectedDataLabel::setSelectedSize(std::uint64_t size) {
    selectedSize_ = size;
    const QString text = QString::fromStdString(NSStringExtension::pl_stringFromDiskSize(static_cast<double>(size)));
    // The size text is split at spaces: the first part becomes the number and the last the unit,
    // so a single part fills both. Empty text leaves both labels as they were.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return;
    sizeLabel_->setText(parts.first());
    unitLabel_->setText(parts.last());
    place();
}

void PLSelectedDataLabel::setSelectedCount(std::uint64_t count) {
    selectedCount_ = count;
    countLabel_->setText(QString::number(count));
    place();
}

int PLSelectedDataLabel::contentWidth() const {
    // Each number column is at least 24 wide, so a short value keeps its slot.
    const int count = std::max(24, textWidth(countLabel_));
    const int caption1 = std::max(textWidth(unit1label_), textWidth(tip1Label_));
    const int size = std::max(24, textWidth(sizeLabel_));
    const int caption2 = std::max(textWidth(unitLabel_), textWidth(tipLabel_));
    // Fixed gaps add up to 81. For example, widths 30, 40, 50 and 40 give 241.
    return 16 + count + 8 + caption1 + 16 + 1 + 16 + size + 8 + caption2 + 16;
}

void PLSelectedDataLabel::place() {
    // Before the first layout the height is 0, so 44 is used.
    const int h = height() > 0 ? height() : 44;
    const int cy = h / 2;
    const int count = std::max(24, textWidth(countLabel_));
    const int caption1 = std::max(textWidth(unit1label_), textWidth(tip1Label_));
    const int size = std::max(24, textWidth(sizeLabel_));
    const int caption2 = std::max(textWidth(unitLabel_), textWidth(tipLabel_));
    const int big = countLabel_->sizeHint().height();
    int x = 16;
    countLabel_->setGeometry(x, cy - big / 2, count, big);
    x += count + 8;
    // The two captions share the big number's height, 3 pixels inside its top and bottom edges.
    unit1label_->setGeometry(x, cy - big / 2 + 3, caption1, 16);
    tip1Label_->setGeometry(x, cy + big / 2 - 3 - 16, caption1, 16);
    x += caption1 + 16;
    line_->setGeometry(x, cy - 10, 1, 20);
    x += 1 + 16;
    sizeLabel_->setGeometry(x, cy - big / 2, size, big);
    x += size + 8;
    unitLabel_->setGeometry(x, cy - big / 2 + 3, caption2, 16);
    tipLabel_->setGeometry(x, cy + big / 2 - 3 - 16, caption2, 16);
}

void PLSelectedDataLabel::resizeEvent(QResizeEvent*) { place(); }

void PLSelectedDataLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the 1-pixel stroke exactly on pixel rows.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.strokePath(path, QPen(PLColor::pl_color("#1D2B40"), 1));
}
