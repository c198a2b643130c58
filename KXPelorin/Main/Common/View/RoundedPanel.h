#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

// A filled rounded rectangle with an optional border, in place of a layer-backed view. A left
// click released on it runs `clicked` when set. Main thread.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(QWidget* parent, QColor fill, double radius, QColor border = {}, double borderWidth = 0);

    QColor fill() const { return fill_; }
    void setFill(const QColor& fill);

    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor fill_;
    QColor border_;
    double radius_;
    double borderWidth_;
};
