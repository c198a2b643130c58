#pragma once

#include <QSplitter>

#include <cstdint>
#include <functional>
#include <optional>

class PLCleanerPageItemView;
class PLCleanerPageSliderView;
class PLCleanerViewModel;

// The junk page's result: the group list (280 points, fixed) beside the chosen group's detail.
// Main thread.
class PLCleanSplitView : public QSplitter {
    Q_OBJECT
public:
    PLCleanSplitView(PLCleanerViewModel& model, const QRect& frame, QWidget* parent = nullptr);

    static constexpr int kSliderWidth = 280;

    // Called after a group's check box changed.
    std::function<void()> updateSize;

    std::optional<std::uint64_t> selectedGroupType() const { return selectedGroupType_; }
    PLCleanerPageSliderView* sliderView() const { return sliderView_; }
    PLCleanerPageItemView* contentView() const { return contentView_; }

    void reloadSplitView();
    void resetSplitView() { selectedGroupType_.reset(); }
    void reloadDataWithType(std::uint64_t type);
    void navigatorWithType(std::uint64_t type);

private:
    PLCleanerViewModel& model_;
    std::optional<std::uint64_t> selectedGroupType_;
    PLCleanerPageSliderView* sliderView_ = nullptr;
    PLCleanerPageItemView* contentView_ = nullptr;
};
