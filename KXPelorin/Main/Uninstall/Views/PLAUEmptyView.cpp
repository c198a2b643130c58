/*
 * Builds the two widgets the uninstaller page shows before a list exists, through one shared
 * layout helper: a picture and message centred in a tinted top area, and an 80-point bottom bar
 * with the button at its right. The empty view only forwards its button's click to
 * startScanClicked. The scanning view loops an animation and, each time it gains a parent widget,
 * starts its bar toward a random target with the button loading; when the bar completes, the
 * button stops and progressCompletion runs.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAUEmptyView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLLoadingButton.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUFlowKit.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"

namespace {

// The layout both views share: picture, message (and the scanning bar) in the top area, the
// button at the right of the bottom area. Returns the column under the message.
QVBoxLayout* buildLayout(QWidget* view, QWidget* picture, PLLabel*& message, const std::string& messageKey,
                         QWidget* button) {
    auflow::fill(view, "#1D2B40");
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QWidget(view);
    top->setObjectName(QStringLiteral("topArea"));
    auflow::fill(top, "#00000033");
    auto* inner = new QVBoxLayout(top);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    // This stretch and the one after the column split the spare height, keeping picture, message
    // and column centred vertically.
    inner->addStretch(1);
    picture->setParent(top);
    picture->setFixedSize(240, 220);
    inner->addWidget(picture, 0, Qt::AlignHCenter);
    inner->addSpacing(14);
    message = auflow::label(top, PLFont::systemFont(14), "#FFFFFFAD", Qt::AlignHCenter);
    message->setText(auflow::text(messageKey));
    inner->addWidget(message, 0, Qt::AlignHCenter);
    // The returned column starts empty; the scanning view puts its bar here, the empty view leaves
    // it empty.
    auto* below = new QVBoxLayout;
    below->setSpacing(0);
    inner->addLayout(below);
    inner->addStretch(1);
    column->addWidget(top, 1);
    auto* bottom = new QWidget(view);
    bottom->setObjectName(QStringLiteral("bottomArea"));
    auflow::fill(bottom, "#293D57");
    bottom->setFixedHeight(80);
    auto* row = new QHBoxLayout(bottom);
    row->setContentsMargins(16, 0, 16, 0);
    // The stretch before the button pushes it to the right edge, 16 points in.
    row->addStretch(1);
    button->setParent(bottom);
    button->setFixedSize(240, 40);
    row->addWidget(button, 0, Qt::AlignVCenter);
    column->addWidget(bottom);
    return below;
}

}  // namespace

PLAUEmptyView::PLAUEmptyView(QWidget* parent) : QWidget(parent) { setupUI(); }

void PLAUEmptyView::setupUI() {
    auto* picture = new QLabel;
    picture->setScaledContents(true);
    picture->setPixmap(QPixmap::fromImage(PLImage::named(QStringLiteral("icon_uninstall_empty"))));
    button_ = PLPrimaryButton::greenButtonWithTitle(auflow::text("Start scanning"));
    button_->setFocusPolicy(Qt::NoFocus);
    buildLayout(this, picture, message_, "Click Scan to start your computer journey", button_);
    // startScanClicked is read at click time, so a callback set after construction is used and an
    // unset one makes the click do nothing.
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (startScanClicked) startScanClicked();
    });
}

PLAUScanningView::PLAUScanningView(QWidget* parent)
    : QWidget(parent), randomSource([] { return QRandomGenerator::global()->generate(); }) {
    setupUI();
}

PLAutoLinearProgressBar* PLAUScanningView::progressBar() {
    if (progressBar_) return progressBar_;
    progressBar_ = new PLAutoLinearProgressBar;
    QPointer<PLAUScanningView> weak = this;
    // The bar's completion value is ignored; the guard covers a completion arriving after the view
    // is destroyed.
    progressBar_->setCompletion([weak](double) {
        if (!weak) return;
        weak->button()->stopAnimation();
        // A copy: the page may replace the action while it runs.
        if (auto completion = weak->progressCompletion) completion();
    });
    return progressBar_;
}

PLLoadingButton* PLAUScanningView::button() {
    if (button_) return button_;
    button_ = new PLLoadingButton([](PLLoadingButton* b) {
        b->setPrimaryButtonType(0);
        b->setNormalTitle(auflow::text("Start scanning"));
        b->setBorderWidth(1);
        b->setNormalFont(PLFont::systemFont(16));
        b->setCornerRadius(8);
    });
    button_->setLoadingTitle(auflow::text("Scanning..."));
    button_->setFocusPolicy(Qt::NoFocus);
    // A click during a scan does nothing.
    return button_;
}

void PLAUScanningView::setupUI() {
    auto* picture = new PLAnimationView(QStringLiteral("uninstall_scan"));
    picture->setLoopMode(PLAnimationView::LoopMode::loop);
    picture->play();
    QVBoxLayout* below = buildLayout(this, picture, message_, "Full scan, please wait...", button());
    below->addSpacing(24);
    progressBar()->setFixedSize(380, 22);
    below->addWidget(progressBar(), 0, Qt::AlignHCenter);
}

bool PLAUScanningView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Only a change that leaves the view with a parent starts a run, so being taken out of a page
    // starts nothing, and each new insertion restarts the bar.
    if (event->type() == QEvent::ParentChange && parentWidget()) startProgress();
    return handled;
}

void PLAUScanningView::startProgress() {
    // An unset source gives r = 0. A draw of 1003 gives 1003 % 25 = 3 and a target of 0.63; the
    // largest remainder, 24, gives 0.84.
    const std::uint32_t r = (randomSource ? randomSource() : 0u) % 25u;
    target_ = 0.6 + r / 100.0;
    progressBar()->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::start(target_, 2.5));
    button()->startAnimation();
}
