/*
 * Joins the duplicate-group list, the group detail and the category strip, all on one shared
 * PLDupFileViewModel. PLDupFileContentSplitView relays the list's search, sort, auto-select and
 * deselect controls into the view model. After each change it calls updateContentData, which pulls
 * the groups from the view model into the list and then gives the list's groups to the detail. It
 * also reloads the list on the "FileList.Refresh" notification that a copy's check posts.
 * PLDupFileContentView puts the category strip above the split view and turns a tile click into a
 * search type before the same reload.
 */
#include "PLDupFileContentView.h"

#include <QPointer>
#include <QVBoxLayout>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "PLDupFileCategoryView.h"
#include "PLDupFileDetailView.h"
#include "PLDupFileListView.h"
#include "Platform/NotificationCenter.h"

using SearchCase = PLDupFileViewModel::SearchType::Case;

PLDupFileContentSplitView::PLDupFileContentSplitView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), viewModel_(std::move(viewModel)) {
    // A 1-point handle that cannot collapse either side. The two stretch factors below share extra
    // width 74 to 100 between list and detail.
    setHandleWidth(1);
    setChildrenCollapsible(false);
    setStyleSheet(QStringLiteral("QSplitter::handle { background: #193d49; }"));
    dupFileListView = new PLDupFileListView(this);
    dupFileDetailView = new PLDupFileDetailView(viewModel_, this);
    addWidget(dupFileListView);
    addWidget(dupFileDetailView);
    setStretchFactor(0, 74);
    setStretchFactor(1, 100);
    setSizes({370, 500});

    QPointer<PLDupFileContentSplitView> weak = this;
    // The token is kept so the destructor can remove the observer. The QPointer makes a
    // notification arriving after destruction do nothing. Only the list is reloaded here, not the
    // detail.
    refreshToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        "PLDupFileViewModel.UI.FileList.Refresh", [weak](const platform::Notification&) {
            if (weak) weak->dupFileListView->setDupFiles(weak->viewModel_->dupFiles());
        });
    // The search type is copied, changed and written back as a whole, so only the keyword changes
    // and the category type is kept.
    dupFileListView->setSearchBarTextDidChanged([weak](const QString& text) {
        if (!weak) return;
        auto search = weak->viewModel_->searchType();
        search.setKeyWord(text.toStdString());
        weak->viewModel_->setSearchType(search);
        weak->updateContentData();
    });
    // A selected group goes straight to the detail; the view model is not told.
    dupFileListView->didSelectCell = [weak](const std::shared_ptr<PLDupFileModel>& group) {
        if (weak) weak->dupFileDetailView->setModel(group);
    };
    dupFileListView->sortTypeChanged = [weak](PLDupFileListView::SortType type) {
        if (!weak) return;
        auto sort = weak->viewModel_->sortType();
        using Key = PLDupFileViewModel::SortType::Key;
        // Any list sort type other than name or size maps to lastUsedDate.
        sort.key = type == PLDupFileListView::SortType::name   ? Key::name
                   : type == PLDupFileListView::SortType::size ? Key::size
                                                               : Key::lastUsedDate;
        weak->viewModel_->setSortType(sort);
        weak->updateContentData();
    };
    dupFileListView->sortOrderChanged = [weak](PLDupFileListView::SortOrder order) {
        if (!weak) return;
        auto sort = weak->viewModel_->sortType();
        sort.setOrder(order == PLDupFileListView::SortOrder::ascend ? PLDupFileViewModel::SortType::SortOrder::ascend
                                                                    : PLDupFileViewModel::SortType::SortOrder::descend);
        weak->viewModel_->setSortType(sort);
        weak->updateContentData();
    };
    dupFileListView->autoSelectAction = [weak] {
        if (!weak) return;
        weak->viewModel_->autoSelectFiles();
        weak->updateContentData();
    };
    dupFileListView->cancelSelectAction = [weak] {
        if (!weak) return;
        weak->viewModel_->cancelSelectFiles();
        weak->updateContentData();
    };
}

// Removing the observer on destruction stops the centre from holding a callback for a widget that
// no longer exists.
PLDupFileContentSplitView::~PLDupFileContentSplitView() {
    platform::NotificationCenter::defaultCenter().removeObserver(refreshToken_);
}

// An empty optional leaves both panes as they are.
void PLDupFileContentSplitView::setDupFiles(std::optional<PLDupFileViewModel::GroupList> groups) {
    if (!groups) return;
    dupFileListView->setDupFiles(std::move(groups));
    dupFileDetailView->setDupFiles(dupFileListView->dupFiles());
}

// The order matters: the detail is given the groups the list now holds, so it is set after the
// list.
void PLDupFileContentSplitView::updateContentData() {
    dupFileListView->setDupFiles(viewModel_->dupFiles());
    dupFileDetailView->setDupFiles(dupFileListView->dupFiles());
}

void PLDupFileContentSplitView::reset() { dupFileListView->reset(true); }

PLDupFileContentView::PLDupFileContentView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    categoryView = new PLDupFileCategoryView(viewModel_, this);
    splitContentView = new PLDupFileContentSplitView(viewModel_, this);
    column->addWidget(categoryView);
    column->addWidget(splitContentView, 1);
    QPointer<PLDupFileContentView> weak = this;
    // A tile click without a filter model is ignored. Otherwise only the search type's case
    // changes, and the keyword is kept.
    categoryView->didSelectItem = [weak](const std::shared_ptr<PLDupFileFilterModel>& filter, int section, int item) {
        if (!weak || !filter) return;
        auto search = weak->viewModel_->searchType();
        search.type = searchCaseFor(*filter, section, item);
        weak->viewModel_->setSearchType(search);
        weak->splitContentView->updateContentData();
    };
}

// Section 0 holds the "all" and "selected" tiles, and section 1 holds one tile per file type. For
// example, section 0 item 1 gives selected, and a section 1 tile with an image filter gives pic.
// Any other section gives all.
SearchCase PLDupFileContentView::searchCaseFor(const PLDupFileFilterModel& filter, int section, int item) {
    if (section == 0) return item == 1 ? SearchCase::selected : SearchCase::all;
    if (section != 1) return SearchCase::all;
    // Types without a case of their own, including any added later to PLFileType, fall to other.
    switch (filter.fileType()) {
    case PLFileType::folder: return SearchCase::folders;
    case PLFileType::document: return SearchCase::doc;
    case PLFileType::archive: return SearchCase::zip;
    case PLFileType::image: return SearchCase::pic;
    case PLFileType::video: return SearchCase::video;
    case PLFileType::audio: return SearchCase::audio;
    default: return SearchCase::other;
    }
}

// The category strip is reloaded after the groups change, so its tiles reflect the new list.
void PLDupFileContentView::setDupFiles(std::optional<PLDupFileViewModel::GroupList> groups) {
    if (!groups) return;
    splitContentView->setDupFiles(std::move(groups));
    categoryView->reloadData();
}

// Clears the list and the category highlight; the view model's search and sort are left as they
// are.
void PLDupFileContentView::reset() {
    splitContentView->reset();
    categoryView->resetHighlight();
}

void PLDupFileContentView::refreshDetailPreView() { splitContentView->refreshDetailPreView(); }
