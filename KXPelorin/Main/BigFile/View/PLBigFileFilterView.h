/*
 * Declares the filter column widget. Its owner sets didSelectItem and didTextChange, feeds
 * sections through setFilterDataArray and reads curFilterIndexPath. The section vector is
 * optional: with no value, reloadView uses a section count of 0 and builds no rows.
 */
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/BigFile/PLBigFileViewModel.h"

class PLBigFileFilterModel;
class PLBigFileFilterRows;
class PLSearchBar;
class QListView;

// The filter column of the result page: the search field over the buckets in their sections.
// Main thread.
class PLBigFileFilterView : public QWidget {
    Q_OBJECT
public:
    using Bucket = std::shared_ptr<PLBigFileFilterModel>;
    using IndexPath = PLBigFileViewModel::IndexPath;

    explicit PLBigFileFilterView(QWidget* parent = nullptr);

    const std::optional<std::vector<Bucket>>& filterDataArray() const { return filterDataArray_; }
    void setFilterDataArray(std::optional<std::vector<Bucket>> sections);
    // Called with the chosen bucket after a user selection and from selectFilter().
    std::function<void(const Bucket&)> didSelectItem;
    std::function<void(const std::string&)> didTextChange;
    IndexPath curFilterIndexPath() const { return curFilterIndexPath_; }

    void reloadView();
    void selectFilter();
    void selectFilter(IndexPath path);
    Bucket getModelByIndexPath(IndexPath path) const;
    Bucket getModelByIndex(std::size_t index) const;
    void refreshSelectedData();
    void reset();
    void resetSearchKey();

    PLSearchBar* searchBar() const { return searchBar_; }
    QListView* filterListView() const { return list_; }
    PLBigFileFilterRows* rows() const { return rows_; }
    // What a user does: a click on the bucket at that path.
    void clickBucket(IndexPath path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void didSelectRow(int row);

    std::optional<std::vector<Bucket>> filterDataArray_;
    // The last path selected, whether by the user or in code; refreshSelectedData selects it again
    // after rebuilding.
    IndexPath curFilterIndexPath_;
    PLSearchBar* searchBar_;
    QListView* list_;
    PLBigFileFilterRows* rows_;
    // Set while the rows or the selection are changed in code, so that currentRowChanged is
    // ignored meanwhile.
    bool selecting_ = false;
};
