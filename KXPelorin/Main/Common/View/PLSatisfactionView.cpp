/*
 * Shows a satisfaction prompt in the shared popup window, but only when the cloud configuration's
 * feedback entry enables it and enough minutes have passed since the stored date. show() requests
 * the main configuration and then runs showIfDue on the main queue, which builds the view, applies
 * the feedback settings and deletes the view again unless the prompt is due. The close button, the
 * popup's own close and both answer buttons all write the current time under the date key. The two
 * answer buttons also set the answered flag, which keeps later calls from showing the prompt while
 * a date is stored. Closing fades the view out and then dismisses the popup.
 */
#include "KXPelorin/Main/Common/View/PLSatisfactionView.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>

#include <chrono>

#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfig.h"
#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/View/PLEvaluateDialogView.h"
#include "KXPelorin/Main/Common/View/PLPopupWinC.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/WebPage.h"
#include "KXPelorin/Utils/Extension/DateExtension.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"

namespace {

// storeNow writes dates in this format and showIfDue parses them back with it. If it changes,
// dates stored earlier no longer parse and count as never closed.
constexpr const char* kDateFormat = "yyyy-MM-dd HH:mm:ss";

std::string lookup(const std::string& key) { return NSStringExtension::localized(key); }

// Converts the clock's time since its epoch into fractional seconds for platform::Date, so a
// duration of 1.5 s becomes 1.5.
platform::Date now() {
    const auto since = platform::Clock::current().now().time_since_epoch();
    return platform::Date{std::chrono::duration<double>(since).count()};
}

// Records the moment from which the next pop interval counts, as text under the date key, and
// synchronizes the defaults at once.
void storeNow() {
    auto defaults = platform::UserDefaults::standard();
    defaults->set(PLMacroDefines::UserDefaultKey().GoToAppStoreEvalueteDate,
                  platform::Value(DateExtension::pl_dateString(now(), kDateFormat)));
    defaults->synchronize();
}

// The alpha is applied with setAlphaF, so it must lie in 0..1; the subtitle uses 0.54.
PLLabel* whiteLabel(QWidget* parent, const std::string& text, double size, double alpha) {
    PLLabel* label = PLLabel::pl_label(parent);
    label->setText(QString::fromStdString(text));
    label->setFont(PLFont::systemFont(size));
    QColor colour(Qt::white);
    colour.setAlphaF(static_cast<float>(alpha));
    label->setTextColor(colour);
    return label;
}

}  // namespace

// The three texts are looked up once here; updateUI compares the configured left text against
// leftDes_ and falls back to leftDefaultDes_.
PLSatisfactionView::PLSatisfactionView(const QRect& frame, QWidget* parent)
    : QWidget(parent),
      leftDefaultDes_(lookup("不满意")),
      leftDes_(lookup("我要吐槽")),
      rightDefaultDes_(lookup("满意")) {
    // This must come before setupUI, which places every child from width() and height(). At
    // 340x140 the right button lands at 208,88 and the left one at 40,88.
    setGeometry(frame);
    setupUI();
}

void PLSatisfactionView::show() {
    // The callback ignores the request's result and always goes on to showIfDue, which reads
    // whatever configuration is in memory by then.
    PLCloudConfig::sharedInstance().request(PLCloudConfig::ConfigType::main, [](auto, bool, auto) {
        platform::dispatch::mainQueue()->async([] { showIfDue(); });
    });
}

void PLSatisfactionView::showIfDue() {
    const auto config = PLCloudConfig::sharedInstance().mainConfig();
    if (!config) {
        return;
    }
    const PLBasePopConfig& feedback = config->feedback();
    // Fixed 340x140 panel with no parent until the popup takes it.
    auto* view = new PLSatisfactionView(QRect(0, 0, 340, 140));
    view->setIsEnableShow(feedback.enable());
    view->setLeftBtnType(feedback.leftBtnType());
    view->setLeftBtnDesc(feedback.leftBtnDesc());
    view->setPopInterval(feedback.popInterval());
    // Must follow setLeftBtnType and setLeftBtnDesc, because updateUI reads both to title the left
    // button.
    view->updateUI();
    if (!view->isEnableShow()) {
        delete view;
        return;
    }

    const auto& keys = PLMacroDefines::UserDefaultKey();
    auto defaults = platform::UserDefaults::standard();
    // A date that does not parse (edited by hand) counts as never closed.
    const auto closed = DateExtension::pl_getDateFromTime(defaults->stringForKey(keys.GoToAppStoreEvalueteDate), kDateFormat);
    if (closed) {
        // The due time is the stored time plus popInterval minutes; the default of 10080 minutes
        // adds 604800 seconds.
        const platform::Date due{closed->secondsSince1970 + static_cast<double>(view->popInterval()) * 60};
        // The view is deleted when the answered flag is set or when now is still before the due
        // time. The flag is only consulted when a stored date parses.
        if (defaults->boolForKey(keys.AppStoreEvalueted) || !compareTimeOfSize(now(), due)) {
            delete view;
            return;
        }
    }

    PLPopupWinC* popup = PLPopupWinC::shared();
    popup->show(view, QPoint(356, 16));
    // The check comes after show() because it is the popup that gives the view its parent.
    if (!view->parentWidget()) {
        // No main window to float over: nothing shows and nothing is remembered.
        delete view;
        return;
    }
    QPointer<PLSatisfactionView> shown(view);
    // This replaces any earlier close handler. If the view is already destroyed, the QPointer is
    // null and storeNow records the time directly, so the popup's close restarts the interval
    // either way.
    PLPopupWinC::shared()->winClose = [shown] {
        if (shown) {
            shown->cacheGoToAppStoreSatus();
        } else {
            storeNow();
        }
    };
}

// With both keys gone, the next showIfDue treats the prompt as never closed and shows it whenever
// the configuration enables it.
void PLSatisfactionView::clearCache() {
    const auto& keys = PLMacroDefines::UserDefaultKey();
    auto defaults = platform::UserDefaults::standard();
    defaults->remove(keys.GoToAppStoreEvalueteDate);
    defaults->remove(keys.AppStoreEvalueted);
}

PLPrimaryButton* PLSatisfactionView::ridiculeButton() {
    // The button is created on first use, so setupUI and updateUI work on the same child of this
    // view.
    if (!ridiculeButton_) {
        ridiculeButton_ = PLPrimaryButton::greyButtonWithTitle(QString::fromStdString(lookup(leftDefaultDes_)), this);
    }
    return ridiculeButton_;
}

void PLSatisfactionView::setupUI() {
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap::fromImage(PLImage::named("icon_satisfaction")));
    icon->setScaledContents(true);
    icon->setGeometry(20, 20, 56, 56);

    closeButton_ = new QPushButton(this);
    closeButton_->setFocusPolicy(Qt::NoFocus);
    closeButton_->setFlat(true);
    closeButton_->setStyleSheet("QPushButton { border: none; background: transparent; }");
    closeButton_->setIcon(QIcon(QPixmap::fromImage(PLImage::named("icon_satisfaction_close"))));
    closeButton_->setIconSize(QSize(20, 20));
    closeButton_->setGeometry(width() - 12 - 20, 12, 20, 20);
    connect(closeButton_, &QPushButton::clicked, this, [this] { closeClick(); });

    // The text column starts at 88, which is the 20 margin plus the 56-pixel icon plus a 12 gap.
    // On a 340-wide view this leaves the title 212 pixels.
    const int textLeft = 20 + 56 + 12;
    titleLabel_ = whiteLabel(this, lookup("Are you satisfied with this feature?"), 16, 1.0);
    titleLabel_->setGeometry(textLeft, 20, width() - 40 - textLeft, 24);
    subtitleLabel_ = whiteLabel(this, lookup("We want to hear your valuable opinions"), 14, 0.54);
    subtitleLabel_->setGeometry(textLeft, 20 + 24 + 4, 232, 22);

    rightButton_ = PLPrimaryButton::greenButtonWithTitle(QString::fromStdString(lookup(rightDefaultDes_)), this);
    rightButton_->setFocusPolicy(Qt::NoFocus);
    rightButton_->setGeometry(width() - 20 - 112, height() - 20 - 32, 112, 32);
    connect(rightButton_, &PLPrimaryButton::clicked, this, [this] { showEvaluateClick(); });

    PLPrimaryButton* left = ridiculeButton();
    left->setFocusPolicy(Qt::NoFocus);
    left->setGeometry(rightButton_->x() - 8 - 160, height() - 20 - 32, 160, 32);
    connect(left, &PLPrimaryButton::clicked, this, [this] { ridiculeClick(); });
}

// Type 1 leads to the feedback page, and only when its text is the complaint text.
bool PLSatisfactionView::leadsToFeedback() const {
    return leftBtnType_ == 1 && lookup(leftBtnDesc_) == lookup(leftDes_);
}

void PLSatisfactionView::updateUI() {
    const std::string described = lookup(leftBtnDesc_);
    const std::string complaint = lookup(leftDes_);
    std::string title;
    // Type 1 shows the configured text only when it equals the complaint text. Type 0 shows it
    // only when it is non-empty and differs from the complaint text. Every other case, such as
    // type 1 with any other text, gets the default text.
    if (leftBtnType_ == 1 && described == complaint) {
        title = described;
    } else if (leftBtnType_ == 0 && !leftBtnDesc_.empty() && described != complaint) {
        title = described;
    } else {
        title = lookup(leftDefaultDes_);
    }
    ridiculeButton()->setNormalTitle(QString::fromStdString(title));
    ridiculeButton()->setHlightTitle(QString::fromStdString(title));
}

void PLSatisfactionView::closeClick() {
    cacheGoToAppStoreSatus();
    close();
}

void PLSatisfactionView::close() {
    // A scaled duration of zero or less skips the fade and dismisses the popup at once.
    const int duration = AnimationScale::scaledSeconds(0.45);
    if (duration <= 0) {
        PLPopupWinC::shared()->dismiss();
        return;
    }
    // Fades opacity from 1 to 0; the animation deletes itself when stopped, and dismissal waits
    // for it to finish.
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(duration);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::OutQuad);
    connect(fade, &QPropertyAnimation::finished, [] { PLPopupWinC::shared()->dismiss(); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void PLSatisfactionView::ridiculeClick() {
    cacheEvalueted();
    // This is decided before close() starts the fade, and the feedback page then opens while the
    // panel fades.
    const bool feedback = leadsToFeedback();
    close();
    if (feedback) {
        gotoFeedback();
    }
}

void PLSatisfactionView::gotoFeedback() {
    WebPage::open("Feedback page", "FORUM_URL", "/mac/feedback.html");
}

void PLSatisfactionView::showEvaluateClick() {
    cacheEvalueted();
    close();
    // The evaluate dialog follows only when the paths report a sandboxed build; otherwise this
    // button just records the answer.
    if (PLFilePaths::shared().isSandboxed()) {
        PLEvaluateDialogView::show();
    }
}

void PLSatisfactionView::cacheGoToAppStoreSatus() { storeNow(); }

// Writes the answered flag and synchronizes, then storeNow writes the date and synchronizes again.
void PLSatisfactionView::cacheEvalueted() {
    auto defaults = platform::UserDefaults::standard();
    defaults->set(PLMacroDefines::UserDefaultKey().AppStoreEvalueted, platform::Value(true));
    defaults->synchronize();
    storeNow();
}

// True when the start is at or after the end, so a time exactly equal to the due time counts as
// due.
bool PLSatisfactionView::compareTimeOfSize(platform::Date startDate, platform::Date endDate) {
    return startDate >= endDate;
}
