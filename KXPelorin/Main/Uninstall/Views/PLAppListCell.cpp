/*
 * Shows one application in the uninstaller's list and binds it to a PLAUModel and to the page's
 * shared PLAUViewModel. setModel registers observers for loading, highlight and total size, plus
 * one select-state handler that reaches the row through a Binding, so a reused row can cut the
 * link to its old model. The box can be ticked only after the application's related files have
 * loaded. Any tick or click on the row moves the single highlight to this application through
 * didSelectCellForHlight, which unlights the one the view model's list had lit. Hover adds a faint
 * fill only on rows that are neither selected nor highlighted.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAppListCell.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "KXPelorin/Main/Common/View/ViewKit.h"
#include "KXPelorin/Main/Common/View/PLLoadingView.h"
#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "KXPelorin/Utils/Extension/DateExtension.h"
#include "PLLib/Appearance/PLLabel.h"

using uninstallui::hex;
using Status = PLAppListCell::PLAppSelectStatus;

// Shared by the row and its model's select handler; setModel clears row when it binds another
// model, and the QPointer also clears itself if the row is destroyed.
struct PLAppListCell::Binding {
    QPointer<PLAppListCell> row;
};

PLAppListCell::PLAppListCell(std::shared_ptr<PLAUViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    backgroundView = new RoundedPanel(this, QColor(Qt::transparent), 8);
    checkButton = uninstallui::checkButton(backgroundView);
    iconImageView = new QLabel(backgroundView);
    tileLabel = uninstallui::rowLabel(backgroundView, 14, "#FFFFFF");
    subTitleLabel = uninstallui::rowLabel(backgroundView, 12, "#FFFFFFAD");
    sizeLabel = uninstallui::rowLabel(backgroundView, 14, "#FFFFFFAD");
    // The 16 px spinner stays hidden until showLoadingViewIfNeed finds the model still loading.
    loadingView = new PLLoadingView(QRect(0, 0, 16, 16), backgroundView);
    setupUI();
}

PLAppListCell::~PLAppListCell() { cancelObserve(); }

void PLAppListCell::setupUI() {
    connect(checkButton, &QPushButton::clicked, this, [this] { toggleSelected(); });
    iconImageView->setScaledContents(true);
    iconImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    tileLabel->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    sizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    loadingView->hide();
}

void PLAppListCell::resizeEvent(QResizeEvent*) { layoutContent(); }

void PLAppListCell::layoutContent() {
    uninstallui::layoutRowStart(this, backgroundView, checkButton, iconImageView);
    const int h = backgroundView->height();
    const int w = backgroundView->width();
    const int iconTop = iconImageView->y();
    // An empty size text still reserves 16 px.
    const int sizeWidth = std::max(16, sizeLabel->sizeHint().width());
    sizeLabel->setGeometry(w - 12 - sizeWidth, (h - 20) / 2, sizeWidth, 20);
    // The spinner takes the same right-edge spot as the size text; with w = 600 it sits at x =
    // 572.
    loadingView->setGeometry(w - 12 - 16, (h - 16) / 2, 16, 16);
    const int left = 44 + 32 + 12;
    // The title stops 4 px before the size label. The subtitle below it runs all the way to the 12
    // px right margin.
    tileLabel->setGeometry(left, iconTop - 3, std::max(0, sizeLabel->x() - 4 - left), 20);
    subTitleLabel->setGeometry(left, iconTop + 32 + 3 - 17, std::max(0, w - 12 - left), 17);
}

void PLAppListCell::cancelObserve() {
    if (model_) {
        // Each of the three tokens is removed on its own; 0 marks one that was never registered.
        if (loadObservation_) model_->removeObserver(loadObservation_);
        if (hlightObservation_) model_->removeObserver(hlightObservation_);
        if (sizeObservation_) model_->removeObserver(sizeObservation_);
    }
    loadObservation_ = hlightObservation_ = sizeObservation_ = 0;
}

void PLAppListCell::setModel(std::shared_ptr<PLAUModel> model) {
    if (model) {
        cancelObserve();
        // The model this row showed before keeps its handler, which now only sizes the page.
        if (binding_) binding_->row = nullptr;
        model_ = std::move(model);
        // Each model gets a fresh Binding, so the old model's handler keeps the cut one and cannot
        // reach this row.
        binding_ = std::make_shared<Binding>(Binding{this});
        QPointer<PLAppListCell> weak(this);
        // A load change updates the spinner and, once a size is known, the size text.
        loadObservation_ = model_->addObserver(PLAUModel::kIsLoaded, [weak] {
            if (weak) weak->showLoadingViewIfNeed();
        });
        std::weak_ptr<PLAUModel> shown = model_;
        hlightObservation_ = model_->addObserver(PLAUModel::kIsHlight, [weak, shown] {
            auto app = shown.lock();
            if (weak && app) weak->setIsHlight(app->isHlight());
        });
        // The selection's size is worked out after the flags change, not with each of them.
        sizeObservation_ = model_->addObserver(PLAUModel::kTotalSize, [weak, shown] {
            auto app = shown.lock();
            if (weak && app) weak->showSize(app->totalSize());
        });
        // Weak: the page's view model holds the application that keeps this handler.
        model_->setSelectStateChanged([binding = binding_, shown,
                                       page = std::weak_ptr<PLAUViewModel>(viewModel_)](std::int64_t flag) {
            // The flag sets the box state.
            if (binding->row) binding->row->setSelectStatus(uninstallui::statusOf(flag));
            // The page is told even when no row shows this application.
            if (auto viewModel = page.lock()) viewModel->selectedSizeChanged();
            auto app = shown.lock();
            // Then the row shows the new total.
            if (binding->row && app) binding->row->showSize(app->totalSize());
        });
    }
    setDataForContentView();
}

void PLAppListCell::setDataForContentView() {
    if (!model_) return;
    // The icon comes from the application's file.
    iconImageView->setPixmap(viewkit::itemIcon(model_->file()->fileIcon()).pixmap(QSize(32, 32)));
    tileLabel->setText(QString::fromStdString(model_->displayName()));
    const auto used = model_->lastUsedDate();
    // An application with no last-use date reads "Never used".
    subTitleLabel->setText(used ? QString::fromStdString(DateExtension::pl_dateString(*used)) : uninstallui::text("Never used"));
    setIsHlight(model_->isHlight());
    setSelectStatus(uninstallui::statusOf(model_->selectFlag()));
    // Sets the spinner and, if a size is known, the size text.
    showLoadingViewIfNeed();
}

void PLAppListCell::showLoadingViewIfNeed() {
    if (!model_) return;
    const bool loaded = model_->isLoaded();
    // The spinner is visible and animating exactly while the model is not loaded.
    loadingView->setVisible(!loaded);
    if (loaded)
        loadingView->stopAnimation();
    else
        loadingView->startAnimation();
    // A total of 0 counts as not yet known, so nothing is written.
    if (model_->totalSize() != 0) showSize(model_->totalSize());
}

void PLAppListCell::showSize(std::uint64_t size) {
    sizeLabel->setText(uninstallui::sizeText(size));
    // The size text's width moves the title's right edge.
    layoutContent();
}

void PLAppListCell::setSelectStatus(Status status) {
    if (status != selectStatus_) uninstallui::setImage(checkButton, uninstallui::checkboxImage(status));
    selectStatus_ = status;
}

void PLAppListCell::setIsHlight(bool highlighted) {
    if (highlighted == isHlight_) return;
    isHlight_ = highlighted;
    // Green at 0.15 alpha replaces any hover fill on the panel.
    backgroundView->setFill(hex("#00DA4A", highlighted ? 0.15 : 0));
}

void PLAppListCell::setIsHovered(bool hovered) {
    const bool changed = hovered != isHovered_;
    isHovered_ = hovered;
    // isHovered_ is always recorded, but the fill changes only on a change of state over an
    // unselected, unhighlighted row, so hover never paints over the green.
    if (changed && selectStatus_ == Status::unselected && !isHlight_)
        backgroundView->setFill(hex("#FFFFFF", hovered ? 0.05 : 0));
}

void PLAppListCell::toggleSelected() {
    // Clearing redraws directly and writes 0 to the model.
    if (selectStatus_ != Status::unselected) {
        uninstallui::setImage(checkButton, uninstallui::checkboxImage(Status::unselected));
        selectStatus_ = Status::unselected;
        if (model_) model_->setSelectFlag(0);
    } else if (model_ && model_->isLoaded()) {
        // While the related files load there is nothing to select yet.
        setSelectStatus(Status::all);
        model_->setSelectFlag(1);
    }
    // Runs on both branches, and even when the tick was refused, so the row takes the highlight
    // anyway.
    didSelectCellForHlight();
}

void PLAppListCell::didSelectCellForHlight() {
    // Without a didSelectCell handler, the highlight does not move at all.
    if (!didSelectCell) return;
    // Unlights the first lit application in the view model's full list, so at most one stays lit,
    // then lights this row and its model.
    const auto& origin = viewModel_->originApps();
    if (origin) {
        const auto found = std::find_if(origin->begin(), origin->end(), [](const auto& app) { return app->isHlight(); });
        if (found != origin->end()) (*found)->setIsHlight(false);
    }
    setIsHlight(true);
    if (model_) model_->setIsHlight(true);
    // Calls a copy, so the handler survives being replaced while it runs.
    auto callback = didSelectCell;
    callback();
}

void PLAppListCell::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // A click on the row body moves the highlight but does not change the tick; the check box does
    // that.
    if (event->button() == Qt::LeftButton) didSelectCellForHlight();
}

void PLAppListCell::enterEvent(QEnterEvent*) {
    // Hover is tracked only while the row is unselected.
    if (selectStatus_ == Status::unselected) setIsHovered(true);
}

void PLAppListCell::leaveEvent(QEvent*) {
    if (selectStatus_ == Status::unselected) setIsHovered(false);
}
