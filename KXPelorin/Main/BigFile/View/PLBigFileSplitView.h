#pragma once

#include <QSplitter>

#include <functional>

#include "Platform/NotificationCenter.h"

class PLBigFileDetailView;
class PLBigFileFilterView;
class PLBigFileViewModel;

// The filter column beside the file list. Forwards the column's choices, the search text and the
// list's sort to the view model and keeps both panes in step. Main thread.
class PLBigFileSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit PLBigFileSplitView(QWidget* parent = nullptr);

    PLBigFileViewModel* viewModel() const { return viewModel_; }
    // Also the same model again: the column is refilled from its sections.
    void setViewModel(PLBigFileViewModel* model);
    std::function<void()> didCellSelectedStateChanged;

    void reset();
    void selectFilter();
    void refreshSelectedData();

    PLBigFileFilterView* filterView() const { return filterView_; }
    PLBigFileDetailView* detailView() const { return detailView_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PLBigFileViewModel* viewModel_ = nullptr;
    PLBigFileFilterView* filterView_;
    PLBigFileDetailView* detailView_;
    platform::ObserverToken observer_;
};
