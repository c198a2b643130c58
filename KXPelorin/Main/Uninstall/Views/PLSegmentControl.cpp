/*
 * Draws a row of text segments, where clicking one selects it alone and reports its index. Each
 * segment forwards its clicks through a callback the control installs. The control then clears
 * every other selection, selects the clicked segment and calls its own didSelectedSegment with
 * that segment's position. A segment's selection decides the opacity of its panel fill. Hover
 * changes only the label colour, and only while the segment is not selected.
 */
#include "KXPelorin/Main/Uninstall/Views/PLSegmentControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "KXPelorin/Main/Uninstall/Views/UninstallViewKit.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"

using uninstallui::hex;

PLSegment::PLSegment(std::optional<QString> title, QWidget* parent) : QWidget(parent), title_(std::move(title)) {
    hlightBgColor = hex("#00B743");
    setupUI();
}

void PLSegment::setupUI() {
    // The panel starts fully transparent, so an unselected segment shows no fill.
    contentView = new RoundedPanel(this, hex("#00B743", 0), hlightRadius);
    label = PLLabel::pl_label(contentView);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(PLFont::systemFont(12));
    label->setTextColor(hex("#FFFFFF"));
    // The label lets clicks through, so they reach the segment's mousePressEvent.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (title_) label->setText(*title_);
}

void PLSegment::resizeEvent(QResizeEvent*) {
    // The panel is inset by 2 on every side: a 100×28 segment gets a 96×24 panel.
    contentView->setGeometry(rect().adjusted(2, 2, -2, -2));
    label->setGeometry(contentView->rect());
}

void PLSegment::setIsSelected(bool selected) {
    // Work happens only on a real change: the hover state is dropped, the fill becomes opaque or
    // transparent and the label returns to its normal colour.
    if (selected != isSelected_) {
        if (isHovered_) label->setTextColor(hex("#FFFFFF"));
        isHovered_ = false;
        QColor fill = hlightBgColor;
        fill.setAlphaF(selected ? 1.0f : 0.0f);
        contentView->setFill(fill);
        label->setTextColor(hex("#FFFFFF"));
    }
    isSelected_ = selected;
}

void PLSegment::enterEvent(QEnterEvent*) {
    // A selected segment ignores hover, and the colour changes only on the first enter.
    if (isSelected_) return;
    if (!isHovered_) label->setTextColor(hex("#00B743"));
    isHovered_ = true;
}

void PLSegment::leaveEvent(QEvent*) {
    if (isSelected_) return;
    if (isHovered_) label->setTextColor(hex("#FFFFFF"));
    isHovered_ = false;
}

void PLSegment::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (didSelectedSegment) {
        // Calling a copy keeps the running function alive even if the handler replaces
        // didSelectedSegment.
        auto callback = didSelectedSegment;
        callback(this);
    }
}

PLSegmentControl::PLSegmentControl(QWidget* parent) : QWidget(parent) {}

void PLSegmentControl::addSegment(PLSegment* segment) {
    // Through the QPointer, clicks do nothing once the control is destroyed.
    QPointer<PLSegmentControl> weak(this);
    segment->didSelectedSegment = [weak](PLSegment* clicked) {
        if (weak) weak->segmentClicked(clicked);
    };
    segment->setParent(this);
    segments_.push_back(segment);
    segment->show();
    // Every segment is laid out again so the new one gets its share of the width.
    updateSegmentsConstraints();
}

void PLSegmentControl::segmentClicked(PLSegment* segment) {
    for (auto* each : segments_)
        if (each->isSelected()) each->setIsSelected(false);
    segment->setIsSelected(true);
    if (!didSelectedSegment) return;
    const auto found = std::find(segments_.begin(), segments_.end(), segment);
    // A segment that is not in the list is still selected but not reported.
    if (found == segments_.end()) return;
    auto callback = didSelectedSegment;
    callback(segment, static_cast<int>(found - segments_.begin()));
}

void PLSegmentControl::selectedSegmentAtIndex(int index, bool shouldCallback) {
    if (index < 0 || index >= static_cast<int>(segments_.size())) return;
    for (auto* each : segments_)
        if (each->isSelected()) each->setIsSelected(false);
    PLSegment* segment = segments_[static_cast<std::size_t>(index)];
    segment->setIsSelected(true);
    // With shouldCallback false the selection changes silently.
    if (shouldCallback && didSelectedSegment) {
        auto callback = didSelectedSegment;
        callback(segment, index);
    }
}

void PLSegmentControl::updateSegmentsConstraints() {
    const int n = static_cast<int>(segments_.size());
    if (n == 0) return;
    for (int i = 0; i < n; ++i) {
        // Integer division pushes the rounding into later segments. For width 100 and 3 segments
        // the edges are 0, 33, 66 and 100, so the widths are 33, 33 and 34.
        const int left = width() * i / n;
        const int right = width() * (i + 1) / n;
        segments_[static_cast<std::size_t>(i)]->setGeometry(left, 0, right - left, height());
    }
}

void PLSegmentControl::resizeEvent(QResizeEvent*) { updateSegmentsConstraints(); }

void PLSegmentControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A rounded background with radius 4 is painted behind the segments.
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, hex("#6886A133"));
}
