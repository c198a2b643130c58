#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

#include "KXPelorin/Main/Cleaner/PLCleanerTaskState.h"

class PLCleanerSelectionView;
class PLCleanerViewModel;
class PLLabel;
class PLPrimaryButton;
class QLabel;

// After a clean that left items behind (720 × 560): how many, and every selected group as a
// tree whose entries show whether they are gone by now, why a file is still there, and how to
// remove it: "Remove manually" shows it in the file manager; files refused for lack of rights
// go once more through the removal script, which asks for administrator rights once for all of
// them. Finish hands control back to the page; it waits while that retry runs. Main thread.
class PLCleanerRemoveFailView : public QWidget {
    Q_OBJECT
public:
    PLCleanerRemoveFailView(PLCleanerViewModel& model, const QRect& frame, QWidget* parent = nullptr);

    std::function<void()> confirmEvent;
    // Runs the script method again for the refused files.
    std::function<void()> retryEvent;

    std::int64_t title() const { return title_; }
    void setTitle(std::int64_t count);
    const GroupsDataSource::GroupList& selectedFiles() const { return selectedFiles_; }
    void setSelectedFiles(GroupsDataSource::GroupList groups);
    // The removal flags or reasons changed: the rows and the retry button follow.
    void refresh();

    PLLabel* titleLabel() const { return titleLabel_; }
    QLabel* exceptionIcon() const { return exceptionIcon_; }
    PLCleanerSelectionView* tableView() const { return tableView_; }
    PLPrimaryButton* finishButton() const { return finishButton_; }
    PLPrimaryButton* retryButton() const { return retryButton_; }
    // The text a warning mark's popover shows for that row.
    QString reasonFor(const QModelIndex& index) const;

protected:
    void mousePressEvent(QMouseEvent*) override {}
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void layoutSubviews();
    void showTips(const QModelIndex& index, const QRect& mark);

    PLCleanerViewModel& model_;
    GroupsDataSource::GroupList selectedFiles_;
    std::int64_t title_ = 0;
    QWidget* content_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    PLLabel* titleLabel_ = nullptr;
    QLabel* exceptionIcon_ = nullptr;
    PLCleanerSelectionView* tableView_ = nullptr;
    PLPrimaryButton* finishButton_ = nullptr;
    PLPrimaryButton* retryButton_ = nullptr;
};
