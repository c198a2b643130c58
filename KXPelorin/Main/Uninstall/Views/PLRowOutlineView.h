#pragma once

#include <QHash>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

#include "KXPelorin/Main/Common/View/PLOutlineView.h"

// A PLOutlineView whose rows are widgets: each visible row is a widget that `viewFor` binds to
// the row's item, taken from a queue of rows no longer shown when one of the asked identifier is
// free. Rows scrolled away or dropped by a reload go back to that queue. The item model paints
// nothing; its rows are as high as `heightOfRow` says. Main thread only.
class PLRowOutlineView : public PLOutlineView {
    Q_OBJECT
public:
    explicit PLRowOutlineView(QWidget* parent = nullptr);

    // The row widget for an item, bound to it; usually from makeView(), else a new one given its
    // identifier with setIdentifier().
    std::function<QWidget*(const QModelIndex& index)> viewFor;
    std::function<int(const QModelIndex& index)> heightOfRow;

    // A free row of that identifier, or null.
    QWidget* makeView(const QString& identifier);
    static void setIdentifier(QWidget* row, const QString& identifier);
    static QString identifier(const QWidget* row);

    // Every shown row goes back to the queue; then the visible rows are asked for again.
    void reloadRows();
    // The widget shown for the row, or null when it is not on screen.
    QWidget* viewAtRow(const QModelIndex& index) const;
    // Every row widget now shown, top to bottom.
    std::vector<QWidget*> shownRows() const;

protected:
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void layoutRows();
    void recycle(QWidget* row);

    // Few rows show at a time; an index gone with its item recycles its row.
    std::vector<std::pair<QPersistentModelIndex, QWidget*>> shown_;
    QHash<QString, std::vector<QWidget*>> free_;
    bool laying_ = false;
};
