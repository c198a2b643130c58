/*
 * Builds and refreshes the bar under the uninstaller list. The constructor subscribes to the view
 * model's selected size before it builds the widgets. Each change calls setDataForContentView,
 * which recounts the selected applications, shows or hides the summary box and enables or disables
 * the remove button. The two buttons only forward to the rescanEvent and uninstallEvent callbacks
 * that the owner sets, and the destructor removes the subscription.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAUBottomView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>

#include <string>

#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUFlowKit.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Logs/PLLog.h"

namespace {

// A number with its two small lines to the right: the upper one's top 3 under the number's top,
// the lower one's bottom 3 above its bottom.
QWidget* figure(QWidget* parent, PLLabel*& number, PLLabel*& upper, const std::string& upperKey) {
    auto* box = new QWidget(parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);
    number = auflow::label(box, PLFont::kstFontOf(32), "#FFFFFF", Qt::AlignHCenter);
    number->setMinimumWidth(24);
    upper = auflow::label(box, PLFont::systemFont(12), "#FFFFFF8A", Qt::AlignLeft);
    upper->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    if (!upperKey.empty()) upper->setText(auflow::text(upperKey));
    auto* lower = auflow::label(box, PLFont::systemFont(12), "#FFFFFF8A", Qt::AlignLeft);
    lower->setText(auflow::text("bottom.tag"));
    // The number spans both grid rows, so the two small labels sit beside it, one pinned to the
    // top and one to the bottom. An empty key leaves the upper label for the caller to fill.
    grid->addWidget(number, 0, 0, 2, 1);
    grid->addWidget(upper, 0, 1, Qt::AlignTop);
    grid->addWidget(lower, 1, 1, Qt::AlignBottom);
    grid->setContentsMargins(0, 3, 0, 3);
    return box;
}

}  // namespace

PLAUBottomView::PLAUBottomView(std::shared_ptr<PLAUViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    QPointer<PLAUBottomView> weak = this;
    // The QPointer guard makes a notification that arrives after the view is gone do nothing.
    observation_ = viewModel_->addObserver(PLAUViewModel::kSelectedSize, [weak] {
        if (weak) weak->setDataForContentView();
    });
    setupUI();
}

// Unsubscribes with the token from the constructor so the view model stops calling into a deleted
// view.
PLAUBottomView::~PLAUBottomView() { viewModel_->removeObserver(observation_); }

void PLAUBottomView::setupUI() {
    setFixedHeight(76);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(0);
    leftButton = PLPrimaryButton::greyButtonWithTitle(auflow::text("rescan"), this);
    leftButton->setFixedSize(112, 44);
    leftButton->setFocusPolicy(Qt::NoFocus);
    rightButton = PLPrimaryButton::greenButtonWithTitle(auflow::text("remove"), this);
    rightButton->setFixedSize(240, 44);
    rightButton->setFocusPolicy(Qt::NoFocus);

    selectedInfoView = new QWidget(this);
    selectedInfoView->setObjectName(QStringLiteral("selectedInfoView"));
    selectedInfoView->setAttribute(Qt::WA_StyledBackground);
    selectedInfoView->setStyleSheet(
        QStringLiteral("#selectedInfoView { border: 1px solid #1D2B40; border-radius: 8px; background: transparent; }"));
    selectedInfoView->setFixedHeight(44);
    auto* box = new QHBoxLayout(selectedInfoView);
    box->setContentsMargins(16, 0, 16, 0);
    box->setSpacing(0);
    PLLabel* appLabel = nullptr;
    // The count figure's upper label gets a fixed text and is not kept; the size figure keeps its
    // upper label as unitlabel.
    box->addWidget(figure(selectedInfoView, countLabel, appLabel, "bottom.app"));
    box->addSpacing(16);
    auto* separator = new QWidget(selectedInfoView);
    auflow::fill(separator, "#1D2B40");
    separator->setFixedSize(1, 20);
    box->addWidget(separator, 0, Qt::AlignVCenter);
    box->addSpacing(16);
    box->addWidget(figure(selectedInfoView, sizeLabel, unitlabel, ""));

    row->addWidget(leftButton, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(selectedInfoView, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    row->addWidget(rightButton, 0, Qt::AlignVCenter);

    connect(leftButton, &QAbstractButton::clicked, this, [this] {
        if (rescanEvent) rescanEvent();
    });
    connect(rightButton, &QAbstractButton::clicked, this, [this] {
        if (uninstallEvent) uninstallEvent();
    });
    // Fills the summary from the current state as soon as the widgets exist.
    setDataForContentView();
}

void PLAUBottomView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), auflow::colour("#293D57")); }

void PLAUBottomView::setDataForContentView() {
    const auto& apps = viewModel_->originApps();
    std::int64_t count = 0;
    // Counts the applications whose select flag is 1 or 2. An absent list counts as 0.
    if (apps)
        for (const auto& app : *apps)
            if (app->selectFlag() == 1 || app->selectFlag() == 2) ++count;
    // A selected application of 0 bytes is still a selection.
    const bool selection = viewModel_->selectedSize() != 0 || count > 0;
    selectedInfoView->setVisible(selection);
    rightButton->setEnabled(selection);
    // Logs only when the count changes. Since loggedCount_ starts at 0, an empty first selection
    // logs nothing.
    if (count != loggedCount_) {
        loggedCount_ = count;
        PLLog::info("uninstaller: " + std::to_string(count) + (count == 1 ? " application" : " applications") +
                    " selected");
    }
    if (!selection) return;
    // The size text is split at spaces. Its first part goes into the number label and its last
    // part into the unit label, so a text without a space shows in both.
    const QStringList parts = auflow::sizeText(viewModel_->selectedSize()).split(QLatin1Char(' '));
    if (!parts.isEmpty()) {
        sizeLabel->setText(parts.first());
        unitlabel->setText(parts.last());
    }
    // With no application list the count label keeps its old text, though the size still updates.
    if (!apps) return;
    countLabel->setText(QString::number(count));
}
