#pragma once

#include <QWidget>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class PLBigFileSplitView;
class PLLabel;
class PLBigFileViewModel;
class PLPrimaryButton;
class PLSelectedDataLabel;

// The result page: the split view over a bar with Rescan, the selection summary and "Clean up
// now". Main thread.
class PLBigFileScanResultView : public QWidget {
    Q_OBJECT
public:
    explicit PLBigFileScanResultView(QWidget* parent = nullptr);

    PLBigFileViewModel* viewModel() const { return viewModel_; }
    void setViewModel(PLBigFileViewModel* model);
    std::function<void()> cleanClicked;
    std::function<void()> restartClicked;
    // How the page reports a usage event.
    std::function<void(int)> postEvent;

    void updateSelectedInfo();
    void clean();
    void restart();
    void resetSearchKey();
    // Folders the scan could not read: their count beside Rescan, the first paths as its tip.
    void setUnreadableFolders(std::size_t count, const std::vector<std::string>& firstPaths);

    PLBigFileSplitView* splitView() const { return splitView_; }
    PLPrimaryButton* cleanButton() const { return cleanButton_; }
    PLPrimaryButton* restartButton() const { return restartButton_; }
    PLSelectedDataLabel* selectedInfoView() const { return selectedInfoView_; }
    PLLabel* unreadableLabel() const { return unreadableLabel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSummary();

    PLBigFileViewModel* viewModel_ = nullptr;
    PLBigFileSplitView* splitView_;
    PLPrimaryButton* cleanButton_;
    PLPrimaryButton* restartButton_;
    PLSelectedDataLabel* selectedInfoView_;
    PLLabel* unreadableLabel_;
};
