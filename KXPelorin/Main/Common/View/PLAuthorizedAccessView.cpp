/*
 * Builds the access guide's widgets once in setupUI and places them by hand in layoutSubviews,
 * which resizeEvent runs again. A content panel holds the close button, two labels and the
 * fixed-size illustration. A bar below it holds the centred settings button. Close reaches the
 * owner only through cancelEvent_, while the settings button asks PLFDAManager to open its
 * preference.
 */
#include "KXPelorin/Main/Common/View/PLAuthorizedAccessView.h"

#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Utils/Tools/PLFDAManager.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"

namespace {

// Sizes in points. The title, instruction line and image stack down from kTitleTop with their
// gaps, and the bar and button sizes fix the bottom strip.
constexpr int kCloseSize = 16;
constexpr int kCloseInset = 12;
constexpr int kTitleTop = 42;
constexpr int kTitleHeight = 42;
constexpr int kInstructionGap = 12;
constexpr int kInstructionHeight = 24;
constexpr int kImageGap = 24;
constexpr int kImageWidth = 418;
constexpr int kImageHeight = 317;
constexpr int kBarHeight = 76;
constexpr int kButtonWidth = 240;
constexpr int kButtonHeight = 44;

// A plain QWidget paints its Window palette colour only with autoFillBackground set.
void fill(QWidget* view, const QColor& colour) {
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, colour);
    view->setPalette(palette);
}

}  // namespace

// The geometry is set before the children exist. The parent-only constructor passes an empty rect
// and depends on later resizes.
PLAuthorizedAccessView::PLAuthorizedAccessView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setupUI();
}

PLAuthorizedAccessView::PLAuthorizedAccessView(QWidget* parent) : PLAuthorizedAccessView(QRect(), parent) {}

void PLAuthorizedAccessView::setupUI() {
    contentView_ = new QWidget(this);
    fill(contentView_, PLColor::pl_colorWithHex("#25354d"));

    closeButton_ = new QPushButton(contentView_);
    closeButton_->setFocusPolicy(Qt::NoFocus);
    closeButton_->setFlat(true);
    closeButton_->setStyleSheet("QPushButton { border: none; background: transparent; }");
    closeButton_->setIcon(QIcon(QPixmap::fromImage(PLImage::named("icon_accredit_close"))));
    closeButton_->setIconSize(QSize(kCloseSize, kCloseSize));
    closeButton_->setFixedSize(kCloseSize, kCloseSize);
    // A click does nothing unless the owner has set cancelEvent_.
    connect(closeButton_, &QPushButton::clicked, this, [this] { cancelClicked(); });

    titleLabel_ = PLLabel::pl_label(contentView_);
    titleLabel_->setText(QStringLiteral("授权 OrbVelanor 访问全部磁盘"));
    titleLabel_->setFont(PLFont::systemFont(28, QFont::DemiBold));
    titleLabel_->setTextColor(PLColor::pl_colorWithHex("#FFFFFF"));
    titleLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    instructionLabel_ = PLLabel::pl_label(contentView_);
    instructionLabel_->setText(
        QStringLiteral("打开您的“系统偏好设置”进行身份验证并在“完全磁盘访问权限”列表中选择 OrbVelanor"));
    instructionLabel_->setFont(PLFont::systemFont(16));
    QColor dimmed = PLColor::pl_colorWithHex("#FFFFFF");
    dimmed.setAlphaF(0.68f);
    instructionLabel_->setTextColor(dimmed);
    instructionLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    imageView_ = new QLabel(contentView_);
    imageView_->setPixmap(QPixmap::fromImage(PLImage::named("icon_accredit")));
    // Scaled contents stretch the picture to the fixed 418 × 317 box, whatever its own size.
    imageView_->setScaledContents(true);
    imageView_->setFixedSize(kImageWidth, kImageHeight);

    bottomBar_ = new QWidget(this);
    fill(bottomBar_, PLColor::pl_colorWithHex("#3B5470"));

    settingsButton_ = PLPrimaryButton::greenButtonWithTitle(QStringLiteral("前往设置"), bottomBar_);
    settingsButton_->setFixedSize(kButtonWidth, kButtonHeight);
    connect(settingsButton_, &PLPrimaryButton::clicked, this, [this] { goToSettingsClicked(); });
    // A button that would open nothing is not offered.
    if (PLFDAManager::fdaPreferenceAddress().empty()) settingsButton_->hide();

    layoutSubviews();
}

// The bar keeps its 76 points at the bottom; the panel above it takes the rest, which is at
// least what its contents need at the guide's 720 × 560.
void PLAuthorizedAccessView::layoutSubviews() {
    const int w = width();
    const int contentsHeight =
        kTitleTop + kTitleHeight + kInstructionGap + kInstructionHeight + kImageGap + kImageHeight;
    // The contents stack is 42 + 42 + 12 + 24 + 24 + 317 = 461. At a height of 560 the bar starts
    // at 484. At 500 it would still start at 461 and reach below the view's bottom.
    const int barTop = std::max(contentsHeight, height() - kBarHeight);

    contentView_->setGeometry(0, 0, w, barTop);
    closeButton_->move(w - kCloseInset - kCloseSize, kCloseInset);
    titleLabel_->setGeometry(0, kTitleTop, w, kTitleHeight);
    const int instructionTop = kTitleTop + kTitleHeight + kInstructionGap;
    instructionLabel_->setGeometry(0, instructionTop, w, kInstructionHeight);
    // When the view is narrower than 418, x goes negative and the image overflows equally on both
    // sides.
    imageView_->move((w - kImageWidth) / 2, instructionTop + kInstructionHeight + kImageGap);
    // Keeps the close button above the siblings created after it.
    closeButton_->raise();

    bottomBar_->setGeometry(0, barTop, w, kBarHeight);
    // The button is centred in the bar, (76 − 44) / 2 = 16 from its top.
    settingsButton_->move((w - kButtonWidth) / 2, (kBarHeight - kButtonHeight) / 2);
}

void PLAuthorizedAccessView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void PLAuthorizedAccessView::cancelClicked() {
    // An empty std::function is skipped, since calling it would throw std::bad_function_call.
    if (cancelEvent_) {
        cancelEvent_();
    }
}

void PLAuthorizedAccessView::goToSettingsClicked() { openSystemPrivace(); }

void PLAuthorizedAccessView::openSystemPrivace() { PLFDAManager::openFDAPreference(); }
