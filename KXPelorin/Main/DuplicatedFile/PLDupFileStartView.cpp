/*
 * Builds the page's start view and scanning view on one shared frame: a header with icon and
 * titles, a dark rounded card holding the scan animation, and an 80-pixel action bar. The start
 * view adds the tip, a hidden failure label, the folder picker and the Start scanning button. It
 * writes the chosen folder into the view model at construction and again on each pick. The
 * scanning view adds a progress bar and a loading button. prepareForScan restarts the bar, the
 * button and the animation, and the bar's completion is passed on through progressCompletion.
 */
#include "PLDupFileStartView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"
#include "KXPelorin/Main/Common/View/PLFilePathPickerView.h"
#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLLoadingButton.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLDupFileText.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Utility/PLFilePaths.h"

namespace {

PLLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* result = PLLabel::pl_label(parent);
    result->setText(text);
    result->setFont(font);
    result->setTextColor(colour);
    return result;
}

// The three places each view fills in: the card's column, the action bar's row and the animation.
struct Frame {
    QVBoxLayout* card;
    QHBoxLayout* bar;
    PLAnimationView* animation;
};

// Header, card and action bar of both views.
Frame frame(QWidget* view) {
    auto* page = new QVBoxLayout(view);
    page->setContentsMargins(0, 16, 0, 0);
    page->setSpacing(24);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* icon = new QLabel(view);
    icon->setFixedSize(98, 98);
    icon->setScaledContents(true);
    icon->setPixmap(QPixmap::fromImage(PLImage::named(QStringLiteral("icon_dupfile_page"))));
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 20, 0, 0);
    titles->setSpacing(0);
    titles->addWidget(label(dupfile::text("Scan for duplicate files"), PLFont::systemFont(20, QFont::DemiBold),
                            QColor(255, 255, 255), view));
    titles->addWidget(label(dupfile::text("Scan and remove duplicate files"), PLFont::systemFont(16),
                            QColor(255, 255, 255, 173), view));
    titles->addStretch(1);
    header->addLayout(titles, 1);
    page->addLayout(header);

    auto* card = new QWidget(view);
    card->setObjectName(QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The object-name selector keeps the background and radius on the card itself and off its
    // children.
    card->setStyleSheet(QStringLiteral("#card { background: rgba(0,0,0,51); border-radius: 16px; }"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->addStretch(1);
    auto* animation = new PLAnimationView(QStringLiteral("file_scan"), card);
    animation->setObjectName(QStringLiteral("scanAnimation"));
    animation->setFixedSize(240, 220);
    animation->setLoopMode(PLAnimationView::LoopMode::loop);
    cardLayout->addWidget(animation, 0, Qt::AlignHCenter);
    page->addWidget(card, 1);

    auto* bar = new QWidget(view);
    bar->setObjectName(QStringLiteral("actionBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#actionBar { background: #293D57; }"));
    bar->setFixedHeight(80);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 16, 0);
    page->addWidget(bar);
    // The page's spacing is reset to 0, and 24 is inserted only at index 1, before the card. The
    // result is header, 24, card, 0, bar, so the card meets the action bar with no gap.
    page->setSpacing(0);
    page->insertSpacing(1, 24);
    return {cardLayout, barLayout, animation};
}

}  // namespace

PLDupFileStartView::PLDupFileStartView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    auto [card, bar, animation] = frame(this);
    animationView = animation;
    tipLabel = label(dupfile::text("Click Scan to start your computer journey"), PLFont::systemFont(14),
                     QColor(255, 255, 255, 173), this);
    tipLabel->setAlignment(Qt::AlignCenter);
    card->addSpacing(14);
    card->addWidget(tipLabel, 0, Qt::AlignHCenter);
    // Hidden and empty until setFailureMessage; word wrap lets a long message take several lines
    // inside the card.
    failureLabel = label(QString(), PLFont::systemFont(14), QColor(0xFF, 0xB3, 0x19), this);
    failureLabel->setAlignment(Qt::AlignCenter);
    failureLabel->setWordWrap(true);
    failureLabel->hide();
    card->addWidget(failureLabel, 0, Qt::AlignHCenter);
    card->addStretch(1);

    pickerView = new PLFilePathPickerView(QRect(), this);
    pickerView->setFixedHeight(80);
    startButton = PLPrimaryButton::greenButtonWithTitle(dupfile::text("Start scanning"), this);
    startButton->setFixedSize(240, 40);
    connect(startButton, &QAbstractButton::clicked, this, [this] {
        if (startScanClicked) startScanClicked();
    });
    bar->addWidget(pickerView, 1);
    bar->addSpacing(40);
    bar->addWidget(startButton);

    // The scan path is set before any pick: the picker's current folder, or the user's home folder
    // when the picker has none.
    pickerView->setSelectedType(1);
    const auto& chosen = pickerView->selectedFileModel();
    viewModel_->setScanPath(chosen ? chosen->path : PLFilePaths::shared().userHome().string());
    // The picker's callback holds only a weak reference, so it does not extend the view model's
    // life and does nothing once the view model is gone.
    std::weak_ptr<PLDupFileViewModel> weak = viewModel_;
    pickerView->callback = [weak](const PLFilePathModel& model) {
        if (auto viewModel = weak.lock()) viewModel->setScanPath(model.path);
    };
}

void PLDupFileStartView::setFailureMessage(const QString& message) {
    failureLabel->setText(message);
    // An empty message hides the label and leaves no blank line in the card.
    failureLabel->setVisible(!message.isEmpty());
}

PLDupFileScanningView::PLDupFileScanningView(QWidget* parent) : QWidget(parent) {
    auto [card, bar, animation] = frame(this);
    animationView = animation;
    tipsLabel = label(dupfile::text("Full scan in progress, please wait..."), PLFont::systemFont(14),
                      QColor(255, 255, 255, 173), this);
    tipsLabel->setAlignment(Qt::AlignCenter);
    tipsLabel->setFixedWidth(400);
    tipsLabel->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    card->addSpacing(14);
    card->addWidget(tipsLabel, 0, Qt::AlignHCenter);
    progressBar = new PLAutoLinearProgressBar(QRect(), this);
    progressBar->setFixedSize(380, 22);
    // The QPointer turns a completion that arrives after the view is destroyed into a no-op.
    QPointer<PLDupFileScanningView> weak = this;
    progressBar->setCompletion([weak](double) {
        if (weak && weak->progressCompletion) weak->progressCompletion();
    });
    card->addSpacing(24);
    card->addWidget(progressBar, 0, Qt::AlignHCenter);
    card->addStretch(1);

    // No click handler is connected; the button only shows its loading state.
    button = new PLLoadingButton([](PLLoadingButton* b) {
        b->setPrimaryButtonType(0);
        b->setNormalTitle(dupfile::text("Start scanning"));
        b->setBorderWidth(1);
        b->setNormalFont(PLFont::systemFont(16));
        b->setCornerRadius(8);
        b->setLoadingTitle(dupfile::text("Scanning..."));
    }, this);
    button->setFixedSize(240, 40);
    bar->addStretch(1);
    bar->addWidget(button);
}

void PLDupFileScanningView::prepareForScan() {
    // The bar, the button's loading animation and the scan animation are each restarted, so every
    // scan starts from a fresh state.
    progressBar->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::start(0, 2.5));
    button->startAnimation();
    animationView->play();
}
