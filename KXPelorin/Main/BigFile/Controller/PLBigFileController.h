#pragma once

#include <QLabel>
#include <QPointer>

#include <functional>
#include <memory>

#include "KXPelorin/Main/Base/PLBaseViewController.h"
#include "Platform/NotificationCenter.h"

class bigFileOperationManager;
class PLBigFileCleaningView;
class PLBigFileFailedView;
class PLBigFileScanResultView;
class PLBigFileStartPageView;
class PLBigFileViewModel;

// The large-file page (module key 4): swaps the start page and the result page, moves the
// operation manager's reports to the main queue, runs the removal dialogs, records the time of
// the last scan for the companion and starts a scan on its request. Main thread.
class PLBigFileController : public PLBaseViewController {
    Q_OBJECT
public:
    enum class PageStatus { start = 0, scanning = 1, scanned = 2, cleaning = 3, result = 4 };

    explicit PLBigFileController(QObject* parent = nullptr);
    ~PLBigFileController() override;

    PageStatus pageStatus() const { return pageStatus_; }
    // How usage events and the satisfaction prompt go out; the defaults report and ask for real.
    void setEventPoster(std::function<void(int)> poster);
    void setSatisfactionPrompt(std::function<void()> prompt) { satisfactionPrompt_ = std::move(prompt); }

    void handleSceneNotification();
    void showViewForPageStatus(PageStatus status);
    QWidget* viewForPageStatus(PageStatus status);
    void refreshDetailPage();
    void showCleanedView();

    PLBigFileStartPageView* startPage();
    PLBigFileScanResultView* detailPage();
    PLBigFileFailedView* failedView();
    PLBigFileCleaningView* cleaningView();
    QWidget* mainView() const { return mainView_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* subTitleLabel() const { return subTitleLabel_; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    struct Shared;
    void handleAction();
    void startScan();
    void clean();
    void scanCompleted();
    void scanFailed(const std::string& reason);
    void cleanCompleted();
    void setProgress(double value);

    std::shared_ptr<bigFileOperationManager> manager_;
    PLBigFileViewModel& viewModel_;
    std::shared_ptr<Shared> shared_;
    std::function<void()> satisfactionPrompt_;
    PageStatus pageStatus_ = PageStatus::start;
    QPointer<QWidget> mainView_;
    QPointer<QWidget> bottomView_;
    QPointer<QLabel> titleLabel_;
    QPointer<QLabel> subTitleLabel_;
    QPointer<PLBigFileStartPageView> startPage_;
    QPointer<PLBigFileScanResultView> detailPage_;
    QPointer<PLBigFileFailedView> failedView_;
    QPointer<PLBigFileCleaningView> cleaningView_;
    platform::ObserverToken sceneObserver_;
};
