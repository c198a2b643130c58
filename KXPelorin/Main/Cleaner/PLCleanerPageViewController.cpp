/*
 * Drives the junk-cleaner page. loadView builds a PageView holding the title, subtitle and
 * content, and viewDidLoad fills the texts and routes the content's reloadDeleteSize back to
 * reload. The controller filters its own view's events and treats each Show as viewDidAppear,
 * which logs and tracks the visit.
 */
#include "KXPelorin/Main/Cleaner/PLCleanerPageViewController.h"

#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/CoreServices/DataTrack/PLEvent.h"
#include "KXPelorin/Main/Cleaner/CleanerViewKit.h"
#include "KXPelorin/Main/Cleaner/PLCleanContentView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerViewModel.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Logs/PLLog.h"

namespace {

constexpr int kInset = 24;
constexpr int kTitleHeight = 30;
constexpr int kSubtitleHeight = 20;
constexpr int kHeaderGap = 20;

// Lays the header and the content out whenever the page's size changes.
class PageView : public QWidget {
public:
    // Holds references to the controller's pointer members, not copies. The labels are created
    // after this view, so resizeEvent checks each pointer for null.
    PageView(PLLabel*& title, PLLabel*& subtitle, PLCleanContentView*& content)
        : title_(title), subtitle_(subtitle), content_(content) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const int w = width() - 2 * kInset;
        if (title_) title_->setGeometry(kInset, kInset, w, kTitleHeight);
        if (subtitle_) subtitle_->setGeometry(kInset, kInset + kTitleHeight + 4, w, kSubtitleHeight);
        // 24 + 30 + 4 + 20 + 20 gives the content a top of 98.
        const int top = kInset + kTitleHeight + 4 + kSubtitleHeight + kHeaderGap;
        if (content_) content_->setGeometry(kInset, top, w, std::max(0, height() - top - kInset));
    }

private:
    PLLabel*& title_;
    PLLabel*& subtitle_;
    PLCleanContentView*& content_;
};

}  // namespace

PLCleanerPageViewController::PLCleanerPageViewController(PLCleanerViewModel* model, QObject* parent)
    : PLBaseViewController(parent), model_(model ? *model : PLCleanerViewModel::shared()) {
    setObjectName(QStringLiteral("PLCleanerPageViewController"));
}

QWidget* PLCleanerPageViewController::loadView() {
    auto* view = new PageView(titleLabel_, subTitleLabel_, contentView_);
    titleLabel_ = PLLabel::pl_label(view);
    titleLabel_->setFont(PLFont::boldSystemFont(24));
    setTitleColorForTextField(titleLabel_);
    subTitleLabel_ = PLLabel::pl_label(view);
    subTitleLabel_->setFont(PLFont::systemFont(14));
    subTitleLabel_->setTextColor(cleanerui::white(0.68));
    contentView_ = new PLCleanContentView(model_, view);
    // This filter is what lets eventFilter see the view's Show events.
    view->installEventFilter(this);
    return view;
}

void PLCleanerPageViewController::viewDidLoad() {
    titleLabel_->setText(cleanerui::text("Click Scan to start your computer journey"));
    contentView_->reloadDeleteSize = [this] { reload(); };
    reload();
    // Only a finished scan has results to restore.
    if (model_.status() == PLCleanerStatus::scanned) contentView_->restoreUIWithData();
}

void PLCleanerPageViewController::reload() {
    // A size of 0 means nothing has been cleaned yet, so the generic prompt shows.
    const std::uint64_t size = model_.deleteSize();
    if (size > 0)
        subTitleLabel_->setText(cleanerui::format("%@ of garbage was cleaned last time", cleanerui::diskSize(size).toStdString()));
    else
        subTitleLabel_->setText(cleanerui::text("Clean up system junk, improve computer performance and free up more space"));
}

bool PLCleanerPageViewController::eventFilter(QObject* watched, QEvent* event) {
    // Fires on every Show, not just the first.
    if (event->type() == QEvent::Show && isViewLoaded() && watched == view()) viewDidAppear();
    return PLBaseViewController::eventFilter(watched, event);
}

void PLCleanerPageViewController::viewDidAppear() {
    PLLog::info(model_.status() == PLCleanerStatus::scanned ? "junk page: result" : "junk page: start");
    // A page brought up while the program is in the background is not counted.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        PLAppEventTrack::postEvent(PLEvent::rawValue(PLEvent::Cleaner::show));
}
