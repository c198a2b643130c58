#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class PLLabel;
class RoundedPanel;
class QEnterEvent;
class QEvent;
class QMouseEvent;
class QPaintEvent;
class QResizeEvent;

// One text segment of a PLSegmentControl: green when selected, its label green under the pointer
// while not selected. Main thread only.
class PLSegment : public QWidget {
    Q_OBJECT
public:
    explicit PLSegment(std::optional<QString> title, QWidget* parent = nullptr);

    const std::optional<QString>& title() const { return title_; }
    // Called by a click on the segment; the control installs it.
    std::function<void(PLSegment*)> didSelectedSegment;

    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool selected);
    bool isHovered() const { return isHovered_; }

    QColor hlightBgColor;
    double hlightRadius = 4;
    RoundedPanel* contentView = nullptr;
    PLLabel* label = nullptr;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();

    std::optional<QString> title_;
    bool isHovered_ = false;
    bool isSelected_ = false;
};

// A row of equal segments, at most one selected. Main thread only.
class PLSegmentControl : public QWidget {
    Q_OBJECT
public:
    explicit PLSegmentControl(QWidget* parent = nullptr);

    // Told of every selection by a click, and of selections by index when asked to.
    std::function<void(PLSegment*, int index)> didSelectedSegment;

    void addSegment(PLSegment* segment);
    // Out-of-range indices change nothing.
    void selectedSegmentAtIndex(int index, bool shouldCallback = true);
    // Shares the width equally among the segments, with no gaps.
    void updateSegmentsConstraints();

    const std::vector<PLSegment*>& segments() const { return segments_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void segmentClicked(PLSegment* segment);

    std::vector<PLSegment*> segments_;
};
