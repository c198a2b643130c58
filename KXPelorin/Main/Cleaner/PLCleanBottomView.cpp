/*
 * Builds the junk page's bottom bar and switches it between three looks the page asks for: idle
 * (picker shown, "Start scanning"), scanning (loading animation, picker hidden) and scanned (size
 * panel, Rescan, "Clean up now"). status_ decides whether the primary button's press calls
 * scanJunk or cleanJunk, and Rescan calls restartJunk. Every location the picker reports goes to
 * the view model as a path and a type. Geometry is recomputed on each resize, and the size panel
 * is laid out again whenever its number changes.
 */
#include "KXPelorin/Main/Cleaner/PLCleanBottomView.h"

#include <QPointer>
#include <QResizeEvent>

#include <chrono>

#include "KXPelorin/Main/Common/View/PLFilePathPickerView.h"
#include "KXPelorin/Main/Cleaner/CleanerViewKit.h"
#include "KXPelorin/Main/Cleaner/PLCleanerViewModel.h"
#include "KXPelorin/Main/Common/View/PLLoadingButton.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Dispatch.h"

namespace {

// Pixel sizes; for a bar 1000 wide the primary button starts at 1000-24-200 = 776, Rescan at
// 776-16-120 = 640, and the picker is 776-40 = 736 wide.
constexpr int kMargin = 24;
constexpr int kPrimaryWidth = 200;
constexpr int kButtonHeight = 48;
constexpr int kRescanWidth = 120;
constexpr int kGap = 16;
constexpr int kPickerGap = 40;
constexpr int kSizePanelWidth = 260;
constexpr int kSizePanelHeight = 56;

}  // namespace

PLCleanBottomView::PLCleanBottomView(PLCleanerViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("PLCleanBottomView"));
    initView();
}

PLCleanBottomView::~PLCleanBottomView() = default;

void PLCleanBottomView::initView() {
    cleanerui::fill(this, PLColor::pl_colorWithHexValue(0x293D57));

    // Hidden until a result with a nonzero selected size arrives.
    sizeBackgroundView_ = new RoundedPanel(this, QColor(Qt::transparent), 8, PLColor::pl_colorWithHexValue(0x1D2B40), 1);
    sizeBackgroundView_->hide();
    sizeLabel_ = PLLabel::pl_label(sizeBackgroundView_);
    sizeLabel_->setFont(PLFont::kstFontOf(32));
    sizeLabel_->setTextColor(PLColor::pl_colorWithHexValue(0x00DA4A));
    sizeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    unitLabel_ = PLLabel::pl_label(sizeBackgroundView_);
    unitLabel_->setFont(PLFont::systemFont(14));
    unitLabel_->setTextColor(cleanerui::white(0.86));
    unitLabel_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    selectedLabel_ = PLLabel::pl_label(sizeBackgroundView_);
    selectedLabel_->setText(cleanerui::text("Selected"));
    selectedLabel_->setFont(PLFont::systemFont(12));
    selectedLabel_->setTextColor(cleanerui::white(0.54));
    selectedLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    scanJunkBtn_ = new PLLoadingButton(this);
    const QString start = cleanerui::text("Start scanning");
    scanJunkBtn_->setNormalTitle(start);
    scanJunkBtn_->setHlightTitle(start);
    scanJunkBtn_->setPrimaryButtonType(0);
    scanJunkBtn_->setNormalBackgrond(PLColor::pl_colorWithHexValue(0x00B743));
    scanJunkBtn_->setHlightBackgrond(PLColor::pl_colorWithHexValue(0x00DA4A));
    scanJunkBtn_->setDisableBackground(QColor(Qt::transparent));
    scanJunkBtn_->setLoadingTitle(cleanerui::text("Scanning"));
    scanJunkBtn_->setCornerRadius(8);
    scanJunkBtn_->setNormalFont(PLFont::systemFont(16));
    connect(scanJunkBtn_, &PLPrimaryButton::clicked, this, [this] { scanJunkPressed(); });

    restartScannBtn_ = new PLPrimaryButton(this);
    const QString rescan = cleanerui::text("Rescan");
    restartScannBtn_->setNormalTitle(rescan);
    restartScannBtn_->setHlightTitle(rescan);
    restartScannBtn_->setPrimaryButtonType(1);
    restartScannBtn_->setBorderWidth(1);
    restartScannBtn_->setBorderNormalColor(PLColor::pl_colorWithHexValue(0x1D2B40));
    restartScannBtn_->setCornerRadius(8);
    restartScannBtn_->setNormalBackgrond(PLColor::pl_colorWithHexValue(0x476380));
    restartScannBtn_->setHlightBackgrond(PLColor::pl_colorWithHexValue(0x6886A1));
    restartScannBtn_->setDisableBackground(QColor(Qt::transparent));
    restartScannBtn_->setNormalFont(PLFont::systemFont(16));
    // Rescan appears only once a size has been shown, and is hidden again by resetBottomView.
    restartScannBtn_->hide();
    connect(restartScannBtn_, &PLPrimaryButton::clicked, this, [this] { restartScann(); });

    filePathPickerView_ = new PLFilePathPickerView(true, QRect(), this);
    // The picker's current entry, path before type; "/" and the home type without one.
    if (auto entry = filePathPickerView_->selectedFileClass())
        choose(entry->path, static_cast<int>(entry->type));
    else
        choose("/", static_cast<int>(PLFilePathType::home));
    // A null entry from the picker leaves the model's location unchanged.
    filePathPickerView_->pathCallback = [this](const std::shared_ptr<PLFilePathModelClass>& entry) {
        if (entry) choose(entry->path, static_cast<int>(entry->type));
    };
    // The App Store edition scans the home folder: authorising "/" is not on offer there.
    if (PLMacroDefines::isAppStoreVersion()) filePathPickerView_->setSelectedType(1);
    layoutSubviews();
}

void PLCleanBottomView::choose(const std::string& path, int type) {
    model_.setPath(path);
    model_.setFilePathType(static_cast<PLFilePathType>(type));
}

void PLCleanBottomView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void PLCleanBottomView::layoutSubviews() {
    const int w = width();
    const int h = height();
    const int primaryLeft = w - kMargin - kPrimaryWidth;
    // Buttons are centred vertically: with the 80-pixel bar height, (80-48)/2 = 16 from the top.
    scanJunkBtn_->setGeometry(primaryLeft, (h - kButtonHeight) / 2, kPrimaryWidth, kButtonHeight);
    restartScannBtn_->setGeometry(primaryLeft - kGap - kRescanWidth, (h - kButtonHeight) / 2, kRescanWidth,
                                  kButtonHeight);
    // std::max keeps the picker width at zero rather than negative when the bar is narrower than
    // 24+200+40 = 264 pixels.
    filePathPickerView_->setGeometry(0, h - kHeight, std::max(0, primaryLeft - kPickerGap), kHeight);
    sizeBackgroundView_->setGeometry(kMargin, (h - kSizePanelHeight) / 2, kSizePanelWidth, kSizePanelHeight);
    layoutSizePanel();
}

// The number, then the unit over the caption to its right.
void PLCleanBottomView::layoutSizePanel() {
    // The number label takes its natural width so the unit and caption follow it; a number 90 wide
    // puts them at 16+90+8 = 114, leaving 260-114-8 = 138 for their width.
    const int numberWidth = sizeLabel_->sizeHint().width();
    sizeLabel_->setGeometry(16, 0, numberWidth, kSizePanelHeight);
    const int right = 16 + numberWidth + 8;
    unitLabel_->setGeometry(right, 8, kSizePanelWidth - right - 8, 20);
    selectedLabel_->setGeometry(right, 28, kSizePanelWidth - right - 8, 18);
}

// Sets the number and unit and re-lays the panel; the panel is hidden for a size of zero, while
// Rescan is shown either way.
void PLCleanBottomView::updateWithSize(std::uint64_t size) {
    const QString text = cleanerui::diskSize(size);
    // "1.23 MB" splits into "1.23" and "MB"; text with no space puts the whole string in both
    // labels.
    const QStringList pieces = text.split(' ');
    if (!pieces.isEmpty()) {
        sizeLabel_->setText(pieces.front());
        unitLabel_->setText(pieces.back());
    }
    layoutSizePanel();
    sizeBackgroundView_->setVisible(size != 0);
    restartScannBtn_->show();
}

// A selection of zero files disables the primary button.
void PLCleanBottomView::scanJunkBtnEnableWithFileWithCount(std::uint64_t count) { scanJunkBtn_->setEnabled(count != 0); }

void PLCleanBottomView::startAnimation() {
    status_ = PLCleanerStatus::scanning;
    scanJunkBtn_->startAnimation();
    // The location cannot change while a scan runs.
    filePathPickerView_->hide();
}

void PLCleanBottomView::stopAnimation() {
    status_ = PLCleanerStatus::scanned;
    filePathPickerView_->hide();
    scanJunkBtn_->setNormalTitle(cleanerui::text("Clean up now"));
    // Each call gets a new generation, so only the most recent reveal runs, and resetBottomView
    // cancels any still waiting by bumping the counter.
    const std::uint64_t generation = ++revealGeneration_;
    QPointer<PLCleanBottomView> self(this);
    // The QPointer makes the delayed reveal a no-op if the bar was destroyed in the 250 ms wait.
    platform::dispatch::after(std::chrono::milliseconds(250), platform::dispatch::mainQueue(), [self, generation] {
        if (!self || self->revealGeneration_ != generation) return;
        self->sizeBackgroundView_->show();
        self->scanJunkBtn_->show();
        self->restartScannBtn_->show();
        // Copies the just-set "Clean up now" so the pressed look shows the same title.
        self->scanJunkBtn_->setHlightTitle(self->scanJunkBtn_->normalTitle());
    });
}

void PLCleanBottomView::showBottomViewWith(std::uint64_t size) {
    // The size is set first, then the scanned status and title, and only then does the button's
    // loading animation stop.
    updateWithSize(size);
    stopAnimation();
    scanJunkBtn_->stopAnimation();
}

// Returns to idle: picker back, size panel and Rescan hidden, button enabled with its start title.
void PLCleanBottomView::resetBottomView() {
    // A reveal still pending belongs to the result that is going away.
    ++revealGeneration_;
    filePathPickerView_->show();
    sizeBackgroundView_->hide();
    restartScannBtn_->hide();
    // Re-enables the button that a zero selection may have disabled.
    scanJunkBtn_->setEnabled(true);
    scanJunkBtn_->setNormalTitle(cleanerui::text("Start scanning"));
    scanJunkBtn_->setHlightTitle(scanJunkBtn_->normalTitle());
    status_ = PLCleanerStatus::idle;
}

void PLCleanBottomView::scanJunkPressed() {
    // Presses during scanning, or in any status other than idle and scanned, do nothing; an unset
    // callback also does nothing.
    switch (status_) {
        case PLCleanerStatus::idle:
            if (scanJunk) scanJunk();
            break;
        case PLCleanerStatus::scanned:
            if (cleanJunk) cleanJunk();
            break;
        default:
            break;
    }
}

void PLCleanBottomView::restartScann() {
    if (restartJunk) restartJunk();
}
