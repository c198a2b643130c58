#pragma once

#include <QWidget>

// A view that takes every click inside it for itself: none reaches its children or passes on
// to the views behind it, and it does nothing with them.
class BlockView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void childEvent(QChildEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
