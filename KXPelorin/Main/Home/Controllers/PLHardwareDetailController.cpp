/*
 * Shows the hardware specification cards on a panel that slides in from the right over a dimmed
 * cover of the host controller's view, and saves them as a text report. open parents a new
 * controller to the host, builds the cards on the global queue, then on the main queue stores them
 * with handleData and calls present. loadView builds the widget tree (PageView holding a ClickArea
 * and the rounded panel), viewDidLoad styles the save button and wires the waterfall layout and
 * data source, and viewWillAppear runs the dim and slide animations. clickClose runs them
 * backwards and schedules remove, which unparents the controller so openedIn stops finding it. The
 * data source methods read dataItems_ and collectionItemHeights_, which handleData keeps in step.
 */
#include "PLHardwareDetailController.h"

#include <QEasingCurve>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QVariantAnimation>

#include <cstdio>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "PLLib/Logs/PLLog.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Home/Views/BlockView.h"
#include "KXPelorin/Main/Home/Views/HardInfoCollectionViewItem.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Layout.h"

namespace dispatch = platform::dispatch;

namespace {

// Height of the strip holding the title and close button; the collection view starts below it.
constexpr int headerHeight = 64;
// Height of the bottom strip with the save button. With a panel 800 tall, PanelLayout gives the
// collection view y 64 and height 800 - 64 - 72 = 664, and the strip y 728.
constexpr int bottomHeight = 72;

// Looks a key up in the overview table of StringExtension and converts it to a QString.
QString looked(const char* key) {
    return QString::fromStdString(StringExtension::localized(key, StringExtension::overview()));
}

// The page's colour at rest: the base colour at 40% alpha. The fade-in ends on it and its finished
// handler sets it again.
QColor dimmed() {
    QColor color = PLColor::pl_color("#0B121F");
    color.setAlphaF(0.4);
    return color;
}

// The page's own view: the colour over the window, the panel at the right edge, the area left
// of it that closes the page when clicked.
class PageView : public QWidget {
public:
    // Painted over the whole page by paintEvent; the animations change it and call update.
    QColor dim = Qt::transparent;
    QWidget* panel = nullptr;
    QWidget* left = nullptr;
    // While true, place leaves the panel where an animation moved it instead of snapping it to the
    // right edge.
    bool sliding = false;

    // The click area takes the width left of the panel, never below 0. A page 1200 wide gets a
    // 420-wide area and the panel at x 420; one 700 wide gets a 0-wide area and the panel at x
    // -80.
    void place() {
        if (left) left->setGeometry(0, 0, std::max(0, width() - PLHardwareDetailController::panelWidth), height());
        if (panel && !sliding)
            panel->setGeometry(width() - PLHardwareDetailController::panelWidth, 0, PLHardwareDetailController::panelWidth,
                               height());
    }

protected:
    // The page sets WA_NoSystemBackground in loadView, so what shows of the page itself is this
    // fill of `dim`.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), dim); }
    void resizeEvent(QResizeEvent*) override { place(); }
};

// A rounded fill, with only the corners asked for rounded.
class Fill : public QWidget {
public:
    Fill(QWidget* parent, QColor color, bool roundTop, bool roundBottom)
        : QWidget(parent), color_(color), top_(roundTop), bottom_(roundBottom) {}

protected:
    // Starts from a rectangle rounded on all four corners with radius 12, then for each end that
    // should stay square adds a plain rectangle over that half, which covers the rounded corners
    // there.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        constexpr double r = 12;
        const QRectF box = rect();
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);  // the square halves overlap the rounded shape
        path.addRoundedRect(box, r, r);
        // For a 780×72 box with a square top, this adds the rectangle from y 0 to 36, so only the
        // bottom corners stay rounded.
        if (!top_) path.addRect(box.adjusted(0, 0, 0, -box.height() / 2));
        if (!bottom_) path.addRect(box.adjusted(0, box.height() / 2, 0, 0));
        // simplified merges the overlapping shapes into one outline before filling.
        painter.fillPath(path.simplified(), color_);
    }

private:
    QColor color_;
    bool top_, bottom_;
};

// The dimmed area left of the panel: a click closes the page.
class ClickArea : public QWidget {
public:
    std::function<void()> clicked;

protected:
    // Accepting the press makes this widget take the matching release.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only a release inside the area counts, so pressing here and dragging out does not close
        // the page.
        if (rect().contains(event->position().toPoint()) && clicked) clicked();
    }
};

// Keeps the page over the whole of the host's view as it resizes.
class FollowHost : public QObject {
public:
    // Parented to the page, so the filter object is deleted with it; the host keeps the filter
    // until then.
    FollowHost(QWidget* host, QWidget* page) : QObject(page), page_(page) { host->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // page_ is a QPointer, so a deleted page is skipped. Returning false lets the host handle
        // its own resize as usual.
        if (event->type() == QEvent::Resize && page_) page_->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QPointer<QWidget> page_;
};

// Adds the newline and flushes at once, so the line is written out immediately rather than left in
// the stdio buffer.
void writeStdout(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed open, a
// short write or a failed commit leaves any existing file as it was. On failure `reason` (must not
// be null) gets the file's error string.
bool writeText(const QString& path, const std::string& text, QString* reason) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

// The identifier under which viewDidLoad registers the item factory and itemForRepresentedObjectAt
// asks for items.
const QString PLHardwareDetailController::hardInfoCollectionViewItem = QStringLiteral("HardInfoCollectionViewItem");

// Looks only at direct children of the host, which is where open parents every page; a null host
// gives null.
PLHardwareDetailController* PLHardwareDetailController::openedIn(const PLViewController* host) {
    return host ? host->findChild<PLHardwareDetailController*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Refuses a null host and a second page. The page is parented to the host at once, so openedIn
// finds it while its cards are still being built.
PLHardwareDetailController* PLHardwareDetailController::open(PLViewController* host, CardBuilder builder) {
    if (!host || openedIn(host)) return nullptr;
    auto* page = new PLHardwareDetailController(host);
    page->host_ = host;
    // The program may take a while: the cards are built off the main thread.
    dispatch::globalQueue()->async([page = QPointer(page), builder = std::move(builder)] {
        auto cards = builder ? builder() : std::vector<CardData>{};
        // Back on the main queue, since the cards go into members the collection view reads and
        // present touches widgets.
        dispatch::mainQueue()->async([page, cards = std::move(cards)]() mutable {
            if (!page) return;
            // The cards and heights are stored before present, so the data source has them when
            // the page first shows.
            page->handleData(std::move(cards));
            page->present();
        });
    });
    return page;
}

PLHardwareDetailController::PLHardwareDetailController(QObject* parent) : PLBaseViewController(parent) {}

// hardInfoView_ is a QPointer; when the view was never built or has already gone, this deletes
// null, which does nothing.
PLHardwareDetailController::~PLHardwareDetailController() {
    // Items go with the collection view before the layout and the lists they read.
    delete hardInfoView_.data();
}

// Before loadView has run page_ is null and the colour is transparent.
QColor PLHardwareDetailController::dimColor() const {
    const auto* page = static_cast<const PageView*>(page_.data());
    return page ? page->dim : QColor(Qt::transparent);
}

// Rebuilds the heights from scratch, one per card. A card's pairs start at index 3; a card of 9
// strings has (9 - 3) / 2 = 3 pairs and gets 110 + 66 = 176. An odd trailing entry is dropped by
// the division (8 strings give 2 pairs), and cards shorter than 3 get 110.
void PLHardwareDetailController::handleData(std::vector<CardData> cards) {
    dataItems_ = std::move(cards);
    collectionItemHeights_.clear();
    for (const auto& card : dataItems_) {
        const auto pairs = card.size() >= 3 ? static_cast<long>((card.size() - 3) / 2) : 0L;
        collectionItemHeights_.push_back(110.0 + 22.0 * static_cast<double>(pairs));
    }
}

// Builds the page once. Most children get fixed positions here; PageView::place sizes the click
// area and the panel, and PanelLayout sizes the collection view and the bottom strip.
QWidget* PLHardwareDetailController::loadView() {
    auto* page = new PageView;
    page->setAttribute(Qt::WA_NoSystemBackground);
    page_ = page;

    auto* left = new ClickArea;
    left->setParent(page);
    // The lambda holds the controller raw; the click area lives inside the page this controller
    // builds.
    left->clicked = [this] { clickLeftView(); };
    leftView_ = left;
    page->left = left;

    auto* panel = new Fill(page, PLColor::pl_color("#293D57"), true, true);
    hardInfoBgView_ = panel;
    page->panel = panel;
    // Clicks on the panel's own ground stop there.
    auto* ground = new BlockView(panel);
    // Made before the other panel children, so they stack above it. Its height of 4000 covers the
    // panel at any height it is given.
    ground->setGeometry(0, 0, panelWidth, 4000);

    auto* title = PLLabel::pl_label(panel);
    title->setText(looked("detail.header"));
    title->setFont(PLFont::boldSystemFont(18));
    title->setTextColor(Qt::white);
    title->setSelectable(false);
    title->setGeometry(24, 20, 600, 28);

    auto* close = new QPushButton(panel);
    close->setFlat(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setIcon(QIcon(QPixmap::fromImage(PLImage::named("icon_common_close"))));
    close->setIconSize(QSize(16, 16));
    close->setStyleSheet("QPushButton { border: none; background: transparent; }");
    // A 24×24 button, 24 points in from the panel's right edge: x = 780 - 48 = 732.
    close->setGeometry(panelWidth - 24 - 24, 22, 24, 24);
    connect(close, &QPushButton::clicked, this, [this] { clickClose(); });
    closeBtn_ = close;

    // The collection view and the bottom strip get no geometry here; PanelLayout sets both on
    // every panel resize.
    hardInfoView_ = new CollectionView(panel);
    // Rounded only at the bottom, so it meets the collection area with square corners and follows
    // the panel's rounded bottom.
    bottomBgView_ = new Fill(panel, PLColor::pl_color("#3B5470"), false, true);
    saveBtn_ = new PLPrimaryButton(
        [](PLPrimaryButton* b) {
            b->setText(looked("detail.save"));
            b->setFont(PLFont::systemFont(14));
        },
        bottomBgView_);
    // 140×36, 24 points from the right (x 616), and vertically centred in the strip: (72 - 36) / 2
    // = 18.
    saveBtn_->setGeometry(panelWidth - 24 - 140, (bottomHeight - 36) / 2, 140, 36);
    connect(saveBtn_, &PLPrimaryButton::clicked, this, [this] { clickSave(); });

    // The panel's inside follows its height.
    class PanelLayout : public QObject {
    public:
        PanelLayout(PLHardwareDetailController* page, QWidget* panel) : QObject(panel), page_(page) {
            panel->installEventFilter(this);
        }
        // The collection view fills the height between the header and the bottom strip, never
        // below 0, and the strip sits on the panel's bottom edge.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize) {
                const int h = static_cast<QWidget*>(watched)->height();
                page_->hardInfoView()->setGeometry(0, headerHeight, panelWidth, std::max(0, h - headerHeight - bottomHeight));
                page_->bottomBgView()->setGeometry(0, std::max(0, h - bottomHeight), panelWidth, bottomHeight);
            }
            return false;
        }

    private:
        PLHardwareDetailController* page_;
    };
    // Owned by the panel, so the filter is deleted with it.
    new PanelLayout(this, panel);
    return page;
}

void PLHardwareDetailController::viewDidLoad() {
    auto* page = static_cast<PageView*>(view());
    // The resting colour, so the page is dimmed even when viewWillAppear runs no fade.
    page->dim = dimmed();

    saveBtn_->setNormalBackgrond(PLColor::pl_color("#3B5470"));
    saveBtn_->setDisableBackground(PLColor::pl_color("#476380"));
    saveBtn_->setHlightBackgrond(PLColor::pl_color("#6886A1"));
    const QColor border = PLColor::pl_color("#1D2B40");
    saveBtn_->setBorderWidth(1);
    saveBtn_->setCornerRadius(8);
    saveBtn_->setBorderNormalColor(border);
    saveBtn_->setBorderDisableColor(border);
    saveBtn_->setBorderHlightColor(border);

    // layout_ is a member of the controller and gets this controller as delegate, so it asks
    // waterFlowLayout for each item's height.
    layout_.delegate = this;
    layout_.cols = 2;
    layout_.minimumLineSpacing = 12;
    layout_.minimumInteritemSpacing = 12;
    // Two columns with 12 points between items and lines, and 12-point insets at the left and
    // right.
    layout_.sectionInset = QMarginsF(12, 0, 12, 0);
    hardInfoView_->setCollectionViewLayout(&layout_);
    hardInfoView_->registerItem(hardInfoCollectionViewItem, [] { return std::make_unique<HardInfoCollectionViewItem>(); });
    // The data source is set last, after the layout and the item factory are in place.
    hardInfoView_->setDataSource(this);
}

// Does nothing when the host went while the cards were built. Otherwise the page covers the host's
// view, FollowHost keeps it covering it, and raise puts it above the host's other children.
void PLHardwareDetailController::present() {
    if (!host_) return;
    QWidget* hostView = host_->view();
    QWidget* page = view();
    page->setParent(hostView);
    page->setGeometry(hostView->rect());
    new FollowHost(hostView, page);
    page->raise();
    page->show();
    // Called directly here to start the opening animations.
    viewWillAppear();
    PLLog::info("hardware page: shown");
}

// The panel starts at x = window width, off the page's right edge, and ends at page width - 780;
// with a 1200-wide window and page it slides from 1200 to 420.
void PLHardwareDetailController::viewWillAppear() {
    auto* page = static_cast<PageView*>(view());
    const int w = page->window() ? page->window()->width() : page->width();
    const QPoint shown(page->width() - panelWidth, 0);

    // When the scaled length is 0 the fade is skipped and the page keeps the colour viewDidLoad
    // set.
    if (const int ms = AnimationScale::scaledSeconds(0.5); ms > 0) {
        auto* dim = new QVariantAnimation(page);
        dim->setDuration(ms);
        dim->setStartValue(QColor(Qt::transparent));
        dim->setEndValue(dimmed());
        connect(dim, &QVariantAnimation::valueChanged, page, [page](const QVariant& value) {
            page->dim = value.value<QColor>();
            page->update();
        });
        // Removed at its end: the page shows its own colour again.
        connect(dim, &QVariantAnimation::finished, page, [page] {
            page->dim = dimmed();
            page->update();
        });
        // Kept so clickClose can stop it; DeleteWhenStopped deletes the animation when it stops,
        // and the QPointer then reads null.
        dimming_ = dim;
        dim->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // When the scaled length is 0 there is no slide: sliding stays false and place keeps the panel
    // at its resting position.
    if (const int ms = AnimationScale::scaledSeconds(0.2); ms > 0) {
        auto* slide = new QVariantAnimation(page);
        slide->setDuration(ms);
        slide->setEasingCurve(QEasingCurve::InQuad);
        slide->setStartValue(QPoint(w, 0));
        slide->setEndValue(shown);
        // Set before starting so a resize during the slide does not make place move the panel
        // back.
        page->sliding = true;
        connect(slide, &QVariantAnimation::valueChanged, page,
                [page](const QVariant& value) { page->panel->move(value.toPoint()); });
        // At the end place gives the panel its resting geometry, height included, as the slide
        // only moved it.
        connect(slide, &QVariantAnimation::finished, page, [page] {
            page->sliding = false;
            page->place();
        });
        sliding_ = slide;
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// A click left of the panel closes the page just as the close button does.
void PLHardwareDetailController::clickLeftView() { clickClose(); }

// Stops any opening animation still running, then fades the cover from black at 0.7 alpha to
// transparent and slides the panel from its shown position out to the window width. With a scaled
// length of 0, each jumps straight to its end.
void PLHardwareDetailController::clickClose() {
    if (isViewLoaded()) {
        auto* page = static_cast<PageView*>(view());
        const int w = page->window() ? page->window()->width() : page->width();
        if (dimming_) dimming_->stop();
        if (sliding_) sliding_->stop();
        QColor black(Qt::black);
        black.setAlphaF(0.7);
        const QPoint shown(page->width() - panelWidth, 0);
        // Both stay at their end until the page goes.
        if (const int ms = AnimationScale::scaledSeconds(0.5); ms > 0) {
            auto* fade = new QVariantAnimation(page);
            fade->setDuration(ms);
            fade->setStartValue(black);
            fade->setEndValue(QColor(Qt::transparent));
            connect(fade, &QVariantAnimation::valueChanged, page, [page](const QVariant& value) {
                page->dim = value.value<QColor>();
                page->update();
            });
            dimming_ = fade;
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            page->dim = Qt::transparent;
            page->update();
        }
        // Set in both branches, so place never brings the panel back while the page is closing.
        page->sliding = true;
        if (const int ms = AnimationScale::scaledSeconds(0.2); ms > 0) {
            auto* slide = new QVariantAnimation(page);
            slide->setDuration(ms);
            slide->setEasingCurve(QEasingCurve::InQuad);
            slide->setStartValue(shown);
            slide->setEndValue(QPoint(w, 0));
            connect(slide, &QVariantAnimation::valueChanged, page,
                    [page](const QVariant& value) { page->panel->move(value.toPoint()); });
            sliding_ = slide;
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            page->panel->move(w, 0);
        }
    }
    // The removal waits a fixed 500 ms, not scaled like the animations, and runs even when the
    // view was never loaded. The QPointer skips it when the controller has already been deleted.
    dispatch::after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::milliseconds(500)),
                    dispatch::mainQueue(), [page = QPointer(this)] {
                        if (page) page->remove();
                    });
}

// Unparenting the controller from the host is what lets openedIn, and so open, see no page there
// any more. deleteLater deletes it on a later turn of the event loop, not here.
void PLHardwareDetailController::remove() {
    if (isViewLoaded()) {
        view()->hide();
        view()->setParent(nullptr);
    }
    setParent(nullptr);
    host_ = nullptr;
    deleteLater();
}

// at gives an empty string past the end of a card. The card {x, "CPU", "M1", "Cores", "8"} gives
// "CPU: M1", "Cores : 8" and an empty line.
std::string PLHardwareDetailController::handleHardInfoContent(const std::vector<CardData>& cards) {
    std::string text;
    for (const auto& card : cards) {
        const auto at = [&card](std::size_t i) { return i < card.size() ? card[i] : std::string(); };
        text += at(1) + ": " + at(2) + "\n";
        // Pairs are read only when a card has at least 5 strings; an odd trailing entry is left
        // out.
        if (card.size() >= 5)
            for (std::size_t i = 0; i < (card.size() - 3) / 2; ++i) text += at(3 + 2 * i) + " : " + at(4 + 2 * i) + "\n";
        text += "\n";
    }
    return text;
}

void PLHardwareDetailController::clickSave() { saveContentToFile(handleHardInfoContent(dataItems_)); }

// The dialog is Qt's own, opened without blocking and deleted on close. It starts in the desktop
// folder when that is known, suggests a localized name, and defaultSuffix adds ".txt" when the
// name typed has no suffix. The text is captured by copy, so it is still there when the user
// answers.
void PLHardwareDetailController::saveContentToFile(const std::string& text) {
    auto* panel = new QFileDialog(isViewLoaded() ? view()->window() : nullptr);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter("*.txt");
    panel->setDefaultSuffix("txt");
    panel->setWindowTitle("Save File");
    if (const auto desktop = platform::Layout::location(platform::Location::desktopURL); !desktop.empty())
        panel->setDirectory(QString::fromStdString(desktop.string()));
    panel->selectFile(looked("detail.title"));
    connect(panel, &QFileDialog::finished, this, [this, panel, text](int result) {
        if (result != QDialog::Accepted) return;
        const QStringList chosen = panel->selectedFiles();
        // A cancelled dialog or an empty choice writes nothing and reports nothing.
        if (chosen.isEmpty() || chosen.front().isEmpty()) return;
        QString reason;
        if (writeText(chosen.front(), text, &reason)) {
            writeStdout("File saved successfully.");
        } else {
            writeStdout("Error saving file: " + reason.toStdString());
            // A failure is written to stdout and also shown in a warning box with the file's error
            // string.
            reportSaveFailure(reason);
        }
    });
    panel->open();
}

// Opened without blocking and deleted on close; its parent is the page's window when the view is
// loaded, otherwise it has none.
void PLHardwareDetailController::reportSaveFailure(const QString& reason) {
    auto* box = new QMessageBox(QMessageBox::Warning, looked("detail.header"), looked("detail.save.failed"),
                                QMessageBox::Ok, isViewLoaded() ? view()->window() : nullptr);
    box->setInformativeText(reason);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Writes the current cards to a fixed file name in `folder` and reports the outcome only on
// stdout, with no dialog.
void PLHardwareDetailController::writeHardInfo(const std::filesystem::path& folder) {
    QString reason;
    if (writeText(QString::fromStdString((folder / "硬件信息.txt").string()), handleHardInfoContent(dataItems_), &reason))
        writeStdout("文件写入成功");
    else
        writeStdout("文件写入失败：" + reason.toStdString());
}

// All cards sit in a single section, one item per card.
int PLHardwareDetailController::numberOfSections(CollectionView*) { return 1; }

int PLHardwareDetailController::numberOfItemsInSection(CollectionView*, int) { return static_cast<int>(dataItems_.size()); }

// Items come from the factory registered in viewDidLoad.
PLViewController* PLHardwareDetailController::itemForRepresentedObjectAt(CollectionView* view, int item) {
    auto* made = dynamic_cast<HardInfoCollectionViewItem*>(view->makeItem(hardInfoCollectionViewItem, item));
    // An item of another kind: an empty card stands in its place.
    if (!made) return new HardInfoCollectionViewItem;
    // An index outside the cards leaves the item with no data.
    if (item >= 0 && static_cast<std::size_t>(item) < dataItems_.size())
        made->setDataItems(dataItems_[static_cast<std::size_t>(item)]);
    return made;
}

// Heights come from handleData, one per card, and any index outside them gets 0.
double PLHardwareDetailController::waterFlowLayout(WaterFallFlowLayout*, int item) {
    return item >= 0 && static_cast<std::size_t>(item) < collectionItemHeights_.size()
               ? collectionItemHeights_[static_cast<std::size_t>(item)]
               : 0;
}
