#pragma once

#include <QListView>
#include <QModelIndex>

#include <functional>

// The outlines of the junk page, as one list of the rows shown: the model lays its tree out (each
// row carries its level under kLevelRole) and opens and closes its branches, so a tree of a
// hundred thousand files costs no more than its list. 40-point rows that span the full width,
// drawn by their delegate, no selection, the row under the pointer tracked for hover looks.
// Main thread.
class PLCleanOutlineView : public QListView {
    Q_OBJECT
public:
    explicit PLCleanOutlineView(QWidget* parent = nullptr);

    static constexpr int kRowHeight = 40;
    static constexpr int kIndentPerLevel = 16;
    static constexpr int kLevelRole = Qt::UserRole + 1;

    // A left press on a row: the index and the point in the viewport.
    std::function<void(const QModelIndex& index, const QPoint& at)> pressed;

    QModelIndex hoveredIndex() const { return hovered_; }
    // The outline level of a row: 0 for the top.
    static int levelOf(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(const QModelIndex& index);

    QPersistentModelIndex hovered_;
};
