#pragma once

#include <QLabel>
#include <QPoint>
#include <QWidget>

namespace menu {

// A clear overlay over the popover's view holding a warning bubble about ending processes; a
// press outside the bubble removes the overlay. Placed by `setTapPoint`.
class QuitAppTipsView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kBubbleSize{280, 100};
    static constexpr int kTrailingGap = 20;

    explicit QuitAppTipsView(const QRect& frame, QWidget* parent = nullptr);

    // `point` in the overlay's coordinates (top left origin): the bubble's top goes 10 points
    // below it, its trailing edge 20 points in from the overlay's.
    void setTapPoint(const QPoint& point);
    QWidget* bubble() const { return bubble_; }
    QLabel* textLabel() const { return textLabel_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* bubble_;
    QLabel* textLabel_;
};

}  // namespace menu
