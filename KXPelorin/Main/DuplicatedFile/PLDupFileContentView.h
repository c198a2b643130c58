#pragma once

#include <QSplitter>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"

class PLDupFileCategoryView;
class PLDupFileDetailView;
class PLDupFileFilterModel;
class PLDupFileListView;

// Group list beside the group detail; relays the list's controls to the view model.
class PLDupFileContentSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit PLDupFileContentSplitView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent = nullptr);
    ~PLDupFileContentSplitView() override;

    void setDupFiles(std::optional<PLDupFileViewModel::GroupList> groups);
    void updateContentData();
    void refreshDetailPreView() { updateContentData(); }
    void reset();

    PLDupFileListView* dupFileListView = nullptr;
    PLDupFileDetailView* dupFileDetailView = nullptr;

private:
    std::shared_ptr<PLDupFileViewModel> viewModel_;
    std::uint64_t refreshToken_ = 0;
};

// The category strip above the list and detail.
class PLDupFileContentView : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileContentView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent = nullptr);

    void setDupFiles(std::optional<PLDupFileViewModel::GroupList> groups);
    void reset();
    void refreshDetailPreView();
    // The search type a click on that tile stands for.
    static PLDupFileViewModel::SearchType::Case searchCaseFor(const PLDupFileFilterModel& filter, int section,
                                                              int item);

    PLDupFileCategoryView* categoryView = nullptr;
    PLDupFileContentSplitView* splitContentView = nullptr;

private:
    std::shared_ptr<PLDupFileViewModel> viewModel_;
};
