#pragma once

#include <QWidget>

#include <functional>

#include "KXPelorin/Main/Cleaner/PLCleanerTaskState.h"

class PLCleanerSelectionView;
class PLLabel;
class PLPrimaryButton;

// Stands between the clean button and the removal (720 × 560): everything the clean will take, as
// one tree per group, with Cancel and Remove. It removes and dismisses nothing itself. Main thread.
class PLCleanerConfirmView : public QWidget {
    Q_OBJECT
public:
    explicit PLCleanerConfirmView(const QRect& frame, QWidget* parent = nullptr);

    std::function<void()> cancelEvent;
    std::function<void()> confirmEvent;

    const GroupsDataSource::GroupList& selectedFiles() const { return selectedFiles_; }
    void setSelectedFiles(GroupsDataSource::GroupList groups);

    PLLabel* titleLabel() const { return titleLabel_; }
    PLCleanerSelectionView* tableView() const { return tableView_; }
    PLPrimaryButton* cancelButton() const { return cancelButton_; }
    PLPrimaryButton* removeButton() const { return removeButton_; }

protected:
    void mousePressEvent(QMouseEvent*) override {}
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();

    GroupsDataSource::GroupList selectedFiles_;
    QWidget* content_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    PLLabel* titleLabel_ = nullptr;
    PLCleanerSelectionView* tableView_ = nullptr;
    PLPrimaryButton* cancelButton_ = nullptr;
    PLPrimaryButton* removeButton_ = nullptr;
};
