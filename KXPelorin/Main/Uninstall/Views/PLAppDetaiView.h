#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "KXPelorin/CoreServices/Observable.h"
#include "Platform/NotificationCenter.h"

class PLAUFileGroup;
class PLAUModel;
class PLAUViewModel;
class PLAnimationView;
class PLFileObject;
class PLLabel;
class PLRowOutlineView;
class QLabel;
class QPushButton;
class QResizeEvent;
class QStandardItemModel;
class QVariantAnimation;

// The header (source, size, install and last-use dates) and the outline of an application's
// file groups. Main thread only.
class PLAppDetaiContentView : public QWidget {
    Q_OBJECT
public:
    explicit PLAppDetaiContentView(QWidget* parent = nullptr);
    ~PLAppDetaiContentView() override;

    const std::shared_ptr<PLAUModel>& model() const { return model_; }
    // Every assignment refills the header and, once the application is loaded, the outline.
    void setModel(std::shared_ptr<PLAUModel> model);

    PLLabel* sourceLabel = nullptr;
    PLLabel* sizeLabel = nullptr;
    PLLabel* installDateLabel = nullptr;
    PLLabel* lastUseDateLabel = nullptr;
    PLRowOutlineView* outlineView = nullptr;

    // The groups listed (those with a file not removed) and, per group, the files listed.
    const std::vector<std::shared_ptr<PLAUFileGroup>>& shownGroups() const { return groups_; }
    const std::vector<std::shared_ptr<PLFileObject>>& shownFiles(std::size_t group) const { return files_.at(group); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void setDataForContentView();
    // Rebuilds the outline and opens every group.
    void reloadOutline();
    QWidget* viewFor(const QModelIndex& index);

    std::shared_ptr<PLAUModel> model_;
    QStandardItemModel* rows_ = nullptr;
    std::vector<std::shared_ptr<PLAUFileGroup>> groups_;
    std::vector<std::vector<std::shared_ptr<PLFileObject>>> files_;
    platform::ObserverToken refresh_;
};

// What the detail shows while an application's related files are searched.
class PLAppDetailLoadingView : public QWidget {
    Q_OBJECT
public:
    explicit PLAppDetailLoadingView(QWidget* parent = nullptr);

    std::function<void()> buttonClicked;
    std::shared_ptr<PLAUModel> model;

    PLAnimationView* animationView = nullptr;
    PLLabel* label = nullptr;
    QPushButton* button = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// What the detail shows without an application, with a way back to every application.
class PLAppDetailEmptyView : public QWidget {
    Q_OBJECT
public:
    explicit PLAppDetailEmptyView(QWidget* parent = nullptr);

    // A present title goes into the label; none leaves it.
    void setTitle(std::optional<QString> title);
    std::function<void()> buttonClicked;

    QLabel* imageView = nullptr;
    PLLabel* label = nullptr;
    QPushButton* button = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The right pane of the uninstaller: the highlighted application's detail, a waiting view while
// its files load, or the empty view. Each new view fades in from the bottom. Main thread only.
class PLAppDetaiView : public QWidget {
    Q_OBJECT
public:
    struct PageStatus {
        enum class Kind { loaded, loading, empty, none };
        Kind kind = Kind::none;
        std::shared_ptr<PLAUModel> model;
        std::optional<QString> title;
    };

    explicit PLAppDetaiView(std::shared_ptr<PLAUViewModel> viewModel, QWidget* parent = nullptr);
    ~PLAppDetaiView() override;

    // Installed once by the content view, before the empty view is first needed.
    std::function<void()> showAllAppsEvent;

    const std::shared_ptr<PLAUModel>& model() const { return model_; }
    void setModel(std::shared_ptr<PLAUModel> model);

    const PageStatus& pageStatus() const { return pageStatus_; }
    QWidget* viewForPageStatus(const PageStatus& status);
    void showViewForPageStatus(const PageStatus& status, bool animated);

    PLAppDetaiContentView* detailContentView = nullptr;
    PLAppDetailLoadingView* detailLoadingView = nullptr;
    PLAppDetailEmptyView* detailEmptyView();
    // The view now in the pane, if any.
    QWidget* shownView() const { return shown_; }
    // The running fade, if any.
    QVariantAnimation* transition() const { return transition_; }
    // How far below its place a view starts its fade.
    static constexpr int kFadeRise = 16;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void switchTo(PageStatus status);
    void cancelObservation();

    std::shared_ptr<PLAUViewModel> viewModel_;
    std::shared_ptr<PLAUModel> model_;
    PLAppDetailEmptyView* emptyView_ = nullptr;
    std::weak_ptr<PLAUModel> observed_;
    Observable::Token observation_ = 0;
    PageStatus pageStatus_;
    QWidget* shown_ = nullptr;
    QVariantAnimation* transition_ = nullptr;
};
