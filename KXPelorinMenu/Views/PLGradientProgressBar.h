#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

class QVariantAnimation;

// A dark rounded bar whose green-yellow-red fill grows to a new progress over 1.5 seconds.
// Main thread only.
class PLGradientProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit PLGradientProgressBar(QWidget* parent = nullptr);

    double progress() const { return progress_; }
    // The fill reaches the new value when its animation ends.
    void setProgress(double progress);

    // The filled part as drawn now: the bounds inset by 1 and 6 points, `shown` of their width.
    QRectF fillRect() const;
    double shownProgress() const { return shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double progress_ = 0;
    double shown_ = 0;
    QPointer<QVariantAnimation> move_;
};
