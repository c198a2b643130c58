/*
 * Lays out a card's process rows and keeps them in step with each sample. PLProcessTableView holds
 * one row widget per model, stacked from the top at a fixed row height. reload reuses existing
 * rows and refills them. removeRow drops a row from rows_ at once, while an animation group folds
 * it away and slides the later rows up. reload, removeRow and resize all call finishRemoval first,
 * so a slide is settled before rows are placed again. PLProcessListCard asks ProcessManager for
 * the top entries using its own filter and ordering, unless a hovered row has frozen the list.
 */
#include "PLProcessListView.h"

#include <unistd.h>

#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorinLib/Hardware/ProcessManager.h"
#include "KXPelorinLib/Hardware/ProcessStatisticsViewModel.h"

PLProcessTableView::PLProcessTableView(unsigned cellType, int rowHeight, QWidget* parent)
    : QWidget(parent), cellType_(cellType), rowHeight_(rowHeight) {}

void PLProcessTableView::reload(const std::vector<PLSoftItemCellView::Model>& models,
                                const std::function<void(PLSoftItemCellView*)>& configure) {
    // Settles any running slide first; otherwise its animations would keep moving rows that
    // placeRows is about to set.
    finishRemoval();
    // Rows are kept and refilled: building them anew every cycle costs more than the rest of a tick.
    while (rows_.size() > models.size()) {
        // deleteLater defers destruction to the event loop, so a surplus row is not destroyed in
        // the middle of handling an event.
        rows_.back()->deleteLater();
        rows_.pop_back();
    }
    while (rows_.size() < models.size()) rows_.push_back(new PLSoftItemCellView(QRect(), cellType_, this));
    for (std::size_t n = 0; n < models.size(); ++n) {
        rows_[n]->setModel(models[n]);
        if (configure) configure(rows_[n]);
    }
    placeRows();
}

void PLProcessTableView::removeRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    finishRemoval();
    PLSoftItemCellView* gone = rows_[row];
    rows_.erase(rows_.begin() + row);
    // With its handler cleared, the close button of the folding row can no longer act on the model
    // during the slide.
    gone->killProcess = nullptr;  // its process is already gone
    const int ms = AnimationScale::scaled(slideMilliseconds);
    // When the scaled duration is zero or less, or the table is not visible, nothing animates: the
    // row goes and the rest are placed at once.
    if (ms <= 0 || !isVisible()) {
        gone->deleteLater();
        placeRows();
        return;
    }
    auto* group = new QParallelAnimationGroup(this);
    // The row folds up to its top edge while the rows below take its place.
    auto* fold = new QPropertyAnimation(gone, "geometry", group);
    const QRect from = gone->geometry();
    fold->setDuration(ms);
    fold->setEndValue(QRect(from.x(), from.y(), from.width(), 0));
    for (std::size_t n = row; n < rows_.size(); ++n) {
        auto* move = new QPropertyAnimation(rows_[n], "pos", group);
        move->setDuration(ms);
        // Each later row ends at its new index times rowHeight_. With a row height of 30, the row
        // now at index 2 moves to y 60.
        move->setEndValue(QPoint(0, static_cast<int>(n) * rowHeight_));
    }
    // The folded row is deleted only when the group finishes, not when it leaves rows_.
    connect(group, &QAbstractAnimation::finished, gone, &QObject::deleteLater);
    connect(group, &QAbstractAnimation::finished, this, [this] { removal_ = nullptr; });
    removal_ = group;
    // DeleteWhenStopped frees the group when it stops, and removal_, a QPointer, then reads null.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void PLProcessTableView::finishRemoval() {
    if (!removal_) return;
    // Jump to the end state: the folded row goes and the others stand in their places.
    if (removal_->state() != QAbstractAnimation::Stopped) removal_->setCurrentTime(removal_->totalDuration());
    removal_ = nullptr;
}

void PLProcessTableView::resizeEvent(QResizeEvent*) {
    finishRemoval();
    placeRows();
}

void PLProcessTableView::placeRows() {
    int y = 0;
    for (auto* row : rows_) {
        // Every row spans the full width. With rowHeight_ 30, the rows start at y 0, 30, 60 and so
        // on.
        row->setGeometry(0, y, width(), rowHeight_);
        row->show();
        y += rowHeight_;
    }
}

PLProcessListCard::PLProcessListCard(unsigned cellType, int rowHeight, QWidget* parent)
    : PLOpcityGradientView(parent), tableView_(new PLProcessTableView(cellType, rowHeight, this)) {}

void PLProcessListCard::updateProcess(const QString&) {
    // updateProcesses_ is false while the pointer rests on a row, so the list does not reorder
    // under it.
    if (!updateProcesses_) return;
    dataArray_ = ProcessManager::sharedInstance().topNProcesses(
        listLength, [this](const Model& model) { return listsProcess(model); },
        [this](const Model& a, const Model& b) { return ranksBefore(a, b); });
    reloadData();
}

bool PLProcessListCard::listsProcess(const Model& model) const {
    // Our own windows are left out by process, whatever name another program carries.
    static const pid_t self = ::getpid();
    return model->pid() != self;
}

void PLProcessListCard::reloadData() {
    tableView_->reload(dataArray_, [this](PLSoftItemCellView* row) { configureRow(row); });
}

void PLProcessListCard::configureRow(PLSoftItemCellView* row) {
    // The guarded pointer lets the row's handler do nothing if the card is already gone when an
    // enter or leave arrives.
    QPointer<PLProcessListCard> card(this);
    row->mouseEnter = [card](bool entered) {
        // Entering a row freezes the list; leaving it lets updates resume.
        if (card) card->updateProcesses_ = !entered;
    };
}
