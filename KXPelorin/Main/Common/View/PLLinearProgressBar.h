#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

class QPaintEvent;

// A thin bar with rounded ends: a track and, from the left, a filled part whose length is the
// progress. The fill is one colour or a left-to-right gradient. Main thread only.
class PLLinearProgressBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isGradientProgressBar READ isGradientProgressBar WRITE setIsGradientProgressBar)
    Q_PROPERTY(QList<QColor> gradientColors READ gradientColors WRITE setGradientColors)
    Q_PROPERTY(QColor progressColor READ progressColor WRITE setProgressColor)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor)
    Q_PROPERTY(double progressHeight READ progressHeight WRITE setProgressHeight)
    Q_PROPERTY(double progress READ progress WRITE setProgress)

public:
    explicit PLLinearProgressBar(QWidget* parent = nullptr);
    explicit PLLinearProgressBar(const QRect& frame, QWidget* parent = nullptr);

    bool isGradientProgressBar() const { return isGradientProgressBar_; }
    void setIsGradientProgressBar(bool on);
    const QList<QColor>& gradientColors() const { return gradientColors_; }
    void setGradientColors(const QList<QColor>& colors);
    QColor progressColor() const { return progressColor_; }
    void setProgressColor(const QColor& color);
    QColor trackColor() const { return trackColor_; }
    void setTrackColor(const QColor& color);
    double progressHeight() const { return progressHeight_; }
    void setProgressHeight(double height);
    // Not clamped; the fill never goes past the track.
    double progress() const { return progress_; }
    void setProgress(double progress);

    // The track: full width, `progressHeight` high, centred vertically.
    QRectF trackRect() const;
    double trackCornerRadius() const { return progressHeight_ * 0.5; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isGradientProgressBar_ = false;
    QList<QColor> gradientColors_;
    QColor progressColor_;
    QColor trackColor_;
    double progressHeight_ = 8.0;
    double progress_ = 0.0;
};
