/*
 * Builds the notification card: a dark rounded background with a drop shadow, an icon with title
 * and detail text centred beside it, or a custom view in their place, and up to two buttons along
 * the bottom right. Every setter that changes size calls layoutPanel, which places the children
 * from contentHeight; the container reads panelHeight to size its window. viewPresented and
 * viewDismissed are the container's hooks: they start and stop a main-queue timer that hides the
 * panel's container after dismissOvertime seconds, and run the presented and dismissed callbacks.
 */
#include "KXPelorinMenu/CustomViews/PLNotificationContainerView.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <chrono>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorinMenu/CustomViews/PLNotificationContainer.h"
#include "KXPelorinMenu/CoreServices/PLSceneSupport.h"
#include "PLLib/Appearance/PLColor.h"
#include "Platform/Dispatch.h"

namespace {

constexpr int inset = 24;
constexpr int iconSize = 64;
constexpr int iconGap = 20;
constexpr int contentBottom = 20;
constexpr int buttonWidth = 151;
constexpr int buttonHeight = 44;
constexpr int buttonStep = 161;

}  // namespace

PLNotificationContainerView::PLNotificationContainerView(QWidget* parent) : QWidget(parent) {
    setupUI();
    // Sized at once so panelHeight holds before any text is set; the text setters lay out again.
    resize(panelWidth, panelHeight());
}

// Invalidates any pending dismiss timer.
PLNotificationContainerView::~PLNotificationContainerView() { stopTimer(); }

void PLNotificationContainerView::setupUI() {
    // Only the rounded shape is painted; the corners stay transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    // A soft shadow below the card: grey 11 at 16 %, 16 down, blurred over 30.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(11, 11, 11, qRound(0.16 * 255)));
    shadow->setOffset(0, shadowOffset);
    shadow->setBlurRadius(shadowBlur);
    setGraphicsEffect(shadow);
    // contentView_ holds the icon, the text box and any custom view; buttons are the panel's own
    // children, placed below it.
    contentView_ = new QWidget(this);
    imageView_ = new QLabel(contentView_);
    imageView_->setFixedSize(iconSize, iconSize);
    imageView_->setScaledContents(true);
    textBox_ = new QWidget(contentView_);

    titleLabel_ = new QLabel(textBox_);
    // Plain text, so the title shows markup as typed; the detail below is rich text from the
    // attributed text's HTML.
    titleLabel_->setTextFormat(Qt::PlainText);
    QFont titleFont = font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    titleLabel_->setFont(titleFont);
    titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette titlePalette = titleLabel_->palette();
    titlePalette.setColor(QPalette::WindowText, PLColor::pl_color(QStringLiteral("#FFFFFF")));
    titleLabel_->setPalette(titlePalette);

    detailLabel_ = new QLabel(textBox_);
    detailLabel_->setTextFormat(Qt::RichText);
    detailLabel_->setWordWrap(true);
    QFont detailFont = font();
    detailFont.setPixelSize(14);
    detailLabel_->setFont(detailFont);
    detailLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette detailPalette = detailLabel_->palette();
    detailPalette.setColor(QPalette::WindowText, PLColor::pl_color(QStringLiteral("#FFFFFFAD")));
    detailLabel_->setPalette(detailPalette);
}

void PLNotificationContainerView::setTitleText(const PLAttributedText& text) {
    titleLabel_->setText(text.string());
    layoutPanel();
}

void PLNotificationContainerView::setDetailText(const PLAttributedText& text) {
    detailLabel_->setText(text.html());
    layoutPanel();
}

// Scaled into the fixed 64 by 64 label, so no layout change follows.
void PLNotificationContainerView::setImage(const QImage& image) { imageView_->setPixmap(QPixmap::fromImage(image)); }

void PLNotificationContainerView::setCustomView(QWidget* view) {
    if (!view) return;
    // Hides every direct child of the content view: icon, text box and any earlier custom view,
    // which stays there hidden.
    for (auto* child : contentView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->hide();
    view->setParent(contentView_);
    view->show();
    // From here contentHeight follows this view's size hint.
    customView_ = view;
    layoutPanel();
}

PLPrimaryButton* PLNotificationContainerView::buttonForTitle(const QString& title) const {
    auto it = buttonMap_.find(title);
    // Null for an unknown title or a button already deleted.
    return it == buttonMap_.end() ? nullptr : it->button.data();
}

void PLNotificationContainerView::addButton(const QString& title, PLNotificationButtonType type,
                                            std::function<void()> event) {
    // Once two entries exist every further call does nothing, whatever its title.
    if (buttonMap_.size() >= 2) return;
    ButtonEntry entry{type, std::move(event), {}};
    // A title used again takes the earlier entry's place.
    if (auto it = buttonMap_.find(title); it != buttonMap_.end() && it->button) {
        it->button->deleteLater();
        it->button->hide();
    }
    // primary gives the green button, every other type the grey one.
    auto* button = type == PLNotificationButtonType::primary ? PLPrimaryButton::greenButtonWithTitle(title, this)
                                                             : PLPrimaryButton::greyButtonWithTitle(title, this);
    // Looked up by title at click time, so the entry in the map then is the one run.
    connect(button, &QAbstractButton::clicked, this, [this, title] { btnClicked(title); });
    entry.button = button;
    buttonMap_.insert(title, entry);
    // Laid out by the count of entries when added: the first at the right, the second left of it.
    button->setProperty("plRightInset", inset + buttonStep * static_cast<int>(buttonMap_.size() - 1));
    button->show();
    layoutPanel();
}

void PLNotificationContainerView::btnClicked(const QString& title) {
    auto it = buttonMap_.find(title);
    if (it == buttonMap_.end() || !it->event) return;
    // Copied first so the closure stays alive while it runs, even if it changes the buttons.
    auto event = it->event;
    event();
}

int PLNotificationContainerView::contentHeight() const {
    // A custom view sets the height alone; a negative hint counts as 0.
    if (customView_) return std::max(customView_->sizeHint().height(), 0);
    // 308 at the panel width: 440 less two 24 insets, the 64 icon and the 20 gap.
    const int textWidth = panelWidth - inset - iconSize - iconGap - inset;
    // 5 between title and detail; an empty detail still counts 10.
    const int textHeight = titleLabel_->sizeHint().height() + 5 + std::max(detailLabel_->heightForWidth(textWidth), 10);
    // The text box is centred on the icon and grows around it.
    return std::max(inset + iconSize + contentBottom, inset + textHeight + contentBottom);
}

int PLNotificationContainerView::panelHeight() const {
    // Buttons add their 44 and one more inset below them.
    return contentHeight() + (buttonMap_.isEmpty() ? 0 : buttonHeight + inset);
}

void PLNotificationContainerView::layoutPanel() {
    const int content = contentHeight();
    // Buttons sit at y = content, just under this.
    contentView_->setGeometry(0, 0, width(), content);
    if (customView_) {
        customView_->setGeometry(0, 0, width(), content);
    } else {
        // The icon is centred in whatever exceeds the 108 minimum: content 140 puts it at 24 + 16
        // = 40.
        const int iconTop = inset + (content - (inset + iconSize + contentBottom)) / 2;
        imageView_->setGeometry(inset, iconTop, iconSize, iconSize);
        const int textLeft = inset + iconSize + iconGap;
        // Uses the real width, never negative.
        const int textWidth = std::max(width() - textLeft - inset, 0);
        const int titleHeight = titleLabel_->sizeHint().height();
        const int detailHeight = std::max(detailLabel_->heightForWidth(textWidth), 10);
        const int textHeight = titleHeight + 5 + detailHeight;
        // The text box's centre sits on the icon's centre, so a tall text reaches above the icon.
        textBox_->setGeometry(textLeft, iconTop + iconSize / 2 - textHeight / 2, textWidth, textHeight);
        titleLabel_->setGeometry(0, 0, textWidth, titleHeight);
        detailLabel_->setGeometry(0, titleHeight + 5, textWidth, detailHeight);
    }
    for (const auto& entry : buttonMap_) {
        if (!entry.button) continue;
        const int right = entry.button->property("plRightInset").toInt();
        // At width 440 the first button, inset 24, starts at 440 - 24 - 151 = 265; the second,
        // inset 185, at 104, leaving 10 between them.
        entry.button->setGeometry(width() - right - buttonWidth, content, buttonWidth, buttonHeight);
    }
}

void PLNotificationContainerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPanel();
}

void PLNotificationContainerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(path, PLColor::pl_color(QStringLiteral("#1D2B40")));
}

void PLNotificationContainerView::startTimer() {
    stopTimer();
    // Zero or negative means no automatic dismissal.
    if (dismissOvertime <= 0) return;
    QPointer<PLNotificationContainerView> panel(this);
    // Capped at PLSceneSupport::maxWhole seconds.
    const auto seconds = std::min<std::int64_t>(dismissOvertime, PLSceneSupport::maxWhole);
    timer_ = platform::dispatch::Timer::schedule(platform::dispatch::mainQueue(), std::chrono::seconds(seconds), true,
                                                 [panel] {
                                                     if (!panel) return;
                                                     // While shown, the top-level window is the
                                                     // container's; a removed panel is its own window,
                                                     // finds no container and does nothing, and a found
                                                     // container hides the whole window.
                                                     if (auto* container = PLNotificationContainer::containerOf(panel->window()))
                                                         container->hideNotification();
                                                 });
}

void PLNotificationContainerView::stopTimer() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

void PLNotificationContainerView::viewPresented() {
    // startTimer also replaces any timer already running.
    if (dismissOvertime > 0) startTimer();
    if (presented) presented();
}

void PLNotificationContainerView::viewDismissed() {
    stopTimer();
    if (dismissed) dismissed();
}
