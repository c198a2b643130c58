#pragma once

#include <QAbstractScrollArea>
#include <QTreeView>

class QPainter;
class QWheelEvent;

// An outline without disclosure triangles: top-level rows span the full width, their children
// start one step in. It scrolls itself with a PLScroller, or, with `scrollEnable` off, hands the
// wheel to the view it sits in. Main thread only.
class PLOutlineView : public QTreeView {
    Q_OBJECT

public:
    explicit PLOutlineView(QWidget* parent = nullptr);

    static constexpr int kIndentation = 16;

    // What a page places in its layout.
    QAbstractScrollArea* scrollView() { return this; }

    bool scrollEnable() const { return scrollEnable_; }
    void setScrollEnable(bool enable) { scrollEnable_ = enable; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    void setupUI();

    bool scrollEnable_ = true;
};
