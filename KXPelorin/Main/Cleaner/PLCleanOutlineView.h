#pragma once

#include <QModelIndex>
#include <QTreeView>

#include <functional>

// The outlines of the junk page: 40-point rows that span the full width, drawn by their delegate
// (no disclosure triangles, no selection, indentation by the delegate: 16 points a level), with
// the row under the pointer tracked for hover looks. Main thread.
class PLCleanOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit PLCleanOutlineView(QWidget* parent = nullptr);

    static constexpr int kRowHeight = 40;
    static constexpr int kIndentPerLevel = 16;

    // A left press on a row: the index and the point in the viewport.
    std::function<void(const QModelIndex& index, const QPoint& at)> pressed;

    QModelIndex hoveredIndex() const { return hovered_; }
    QPoint hoverPoint() const { return hoverPoint_; }
    // The outline level of a row: 0 for the top.
    static int levelOf(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}

private:
    void setHovered(const QModelIndex& index, const QPoint& at);

    QPersistentModelIndex hovered_;
    QPoint hoverPoint_;
};
