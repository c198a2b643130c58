/*
 * Declares the duplicate-file bottom bar; its buttons and labels are public members, and its view
 * model and observer token are private.
 */
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class PLDupFileViewModel;
class PLLabel;
class PLPrimaryButton;

// The bar under the result: the selection's count and size, Rescan and Move to Trash.
class PLDupFileBottomView : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileBottomView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent = nullptr);
    ~PLDupFileBottomView() override;

    // Set by the owner; while a callback is unset, its button does nothing.
    std::function<void()> rescanEvent;
    std::function<void()> moveToTrashEvent;

    void setDataForContentView();

    PLPrimaryButton* rightButton = nullptr;
    PLPrimaryButton* leftButton = nullptr;
    QWidget* selectedInfoView = nullptr;
    PLLabel* unitlabel = nullptr;
    PLLabel* sizeLabel = nullptr;
    PLLabel* countLabel = nullptr;

private:
    std::shared_ptr<PLDupFileViewModel> viewModel_;
    // The token from addObserver, passed back to removeObserver when the bar is destroyed.
    std::uint64_t observation_ = 0;
};
