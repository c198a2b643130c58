#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "KXPelorin/CoreServices/Observable.h"
#include "KXPelorin/Main/Uninstall/Views/UninstallViewKit.h"

class PLAUModel;
class PLAUViewModel;
class PLLabel;
class PLLoadingView;
class QEnterEvent;
class QEvent;
class QLabel;
class QMouseEvent;
class QPushButton;
class QResizeEvent;
class RoundedPanel;

// One application of the uninstaller's list: check box, icon, name, last use, total size and a
// spinner while its related files load; green while highlighted, faintly white under the pointer
// while unselected. The list reuses rows: a row follows only the model it shows now. Main thread.
class PLAppListCell : public QWidget {
    Q_OBJECT
public:
    using PLAppSelectStatus = uninstallui::SelectStatus;

    explicit PLAppListCell(std::shared_ptr<PLAUViewModel> viewModel, QWidget* parent = nullptr);
    ~PLAppListCell() override;

    // Called after the row took the highlight; installed by the list.
    std::function<void()> didSelectCell;

    const std::shared_ptr<PLAUModel>& model() const { return model_; }
    // Every assignment of a model rebinds the row; null leaves it as it is.
    void setModel(std::shared_ptr<PLAUModel> model);

    void toggleSelected();
    void didSelectCellForHlight();

    PLAppSelectStatus selectStatus() const { return selectStatus_; }
    bool isHlight() const { return isHlight_; }
    bool isHovered() const { return isHovered_; }

    QPushButton* checkButton = nullptr;
    QLabel* iconImageView = nullptr;
    PLLabel* tileLabel = nullptr;
    PLLabel* subTitleLabel = nullptr;
    PLLabel* sizeLabel = nullptr;
    PLLoadingView* loadingView = nullptr;
    RoundedPanel* backgroundView = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Binding;

    void setupUI();
    void cancelObserve();
    void setDataForContentView();
    void showLoadingViewIfNeed();
    void setSelectStatus(PLAppSelectStatus status);
    void setIsHlight(bool highlighted);
    void setIsHovered(bool hovered);
    void showSize(std::uint64_t size);
    void layoutContent();

    std::shared_ptr<PLAUViewModel> viewModel_;
    std::shared_ptr<PLAUModel> model_;
    // What the model's selection handler reaches; cut when the row shows another model.
    std::shared_ptr<Binding> binding_;
    Observable::Token loadObservation_ = 0;
    Observable::Token hlightObservation_ = 0;
    Observable::Token sizeObservation_ = 0;
    PLAppSelectStatus selectStatus_ = PLAppSelectStatus::unselected;
    bool isHlight_ = false;
    bool isHovered_ = false;
};
