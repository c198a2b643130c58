#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

class QPaintEvent;

// The disk card's usage bar: a rounded background and, revealed from the left by the progress,
// a green-yellow-red gradient that spans the whole bar. Main thread only.
class PLGradientProgressView : public QWidget {
    Q_OBJECT

public:
    explicit PLGradientProgressView(QWidget* parent = nullptr);

    QColor backgroundProgressColor() const { return backgroundProgressColor_; }
    void setBackgroundProgressColor(const QColor& color);
    const QList<QColor>& colorArr() const { return colorArr_; }
    void setColorArr(const QList<QColor>& colors);
    double progress() const { return progress_; }
    // A value above 1 is taken as percent.
    void setProgress(double progress);

    // The part of the gradient let through, from the left; may reach past the bar, which clips it.
    QRectF maskRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor backgroundProgressColor_;
    QList<QColor> colorArr_;
    double progress_ = 0;
};
