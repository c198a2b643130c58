#pragma once

#include <QColor>
#include <QWidget>

// The translucent rounded card of the overview page, also the base of the junk page's content: a
// 16-point rounded panel over a vertical two-colour gradient that follows the view's size. What
// lies outside the rounded corners stays unpainted. Main thread.
class PLOpcityGradientView : public QWidget {
    Q_OBJECT
public:
    explicit PLOpcityGradientView(QWidget* parent = nullptr);

    static constexpr double kCornerRadius = 16;
    static constexpr double kMaterialAlpha = 0.98;

    QColor topColor() const { return topColor_; }
    QColor bottomColor() const { return bottomColor_; }
    void setGradient(const QColor& top, const QColor& bottom);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor topColor_;
    QColor bottomColor_;
};
