#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPaintEvent;

// The battery card's charge bar: a rounded background, a one-colour filled part from the left and
// a centred white text over both. Main thread only.
class PLProgressIndicatorBar : public QWidget {
    Q_OBJECT

public:
    explicit PLProgressIndicatorBar(QWidget* parent = nullptr);

    QColor backgroundProgressColor() const { return backgroundProgressColor_; }
    void setBackgroundProgressColor(const QColor& color);
    double backgroundCornerRadius() const { return backgroundCornerRadius_; }
    void setBackgroundCornerRadius(double radius);
    double progressCornerRadius() const { return progressCornerRadius_; }
    void setProgressCornerRadius(double radius);
    // Not clamped: the back view clips what lies beyond it.
    double progress() const { return progress_; }
    void setProgress(double progress);
    std::optional<QString> text() const { return text_; }
    void setText(const std::optional<QString>& text);

    QLabel* textLabel() const { return textLabel_; }
    // The filled part before the back view clips it.
    QRectF progressRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor backgroundProgressColor_;
    double backgroundCornerRadius_ = 0;
    double progressCornerRadius_ = 0;
    double backViewCornerRadius_ = 8;
    double progress_ = 0;
    std::optional<QString> text_;
    QLabel* textLabel_;
};
