// Renders every control in its main states to <out>/<control>-<state>.png and a labelled contact
// sheet <out>/gallery.png, so a person can review how they look.
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStandardItemModel>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "KXPelorin/Main/About/PLPreferenceController.h"
#include "KXPelorin/Main/Base/PLAppExitConfirmView.h"
#include "KXPelorin/Main/Base/PLQuitAppShowController.h"
#include "KXPelorin/Main/Common/View/PLFilePathPickerView.h"
#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "KXPelorin/Main/Common/View/CheckBox.h"
#include "KXPelorin/Main/Common/View/PLAuthorizedAccessView.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLEvaluateDialogView.h"
#include "KXPelorin/Main/Common/View/PLGradientProgressView.h"
#include "KXPelorin/Main/Common/View/PLLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLLoadingButton.h"
#include "KXPelorin/Main/Common/View/PLLoadingView.h"
#include "KXPelorin/Main/Common/View/PLPopover.h"
#include "KXPelorin/Main/Common/View/PLPopoverBox.h"
#include "KXPelorin/Main/Common/View/PLPopoverViewController.h"
#include "KXPelorin/Main/Common/View/PLPopupWinC.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/View/PLProgressIndicatorBar.h"
#include "KXPelorin/Main/Common/View/PLRingProcessBar.h"
#include "KXPelorin/Main/Home/Controllers/PLHardwareDetailController.h"
#include "KXPelorin/Main/Common/View/PLSatisfactionView.h"
#include "KXPelorin/Main/Common/View/PLSearchBar.h"
#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "KXPelorin/Main/Common/View/PLOutlineView.h"
#include "KXPelorin/Main/Common/View/PLScroller.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"

using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;

namespace {

// One picture and the name it is saved and labelled under; the contact sheet shows shots in the
// order they were kept.
struct Shot {
    QString name;
    QImage image;
};

// The controls sit on the applications' dark window background, as they do in use.
const QColor kBackdrop("#1E2638");

// Lets queued work and layout run (the main queue, deferred paints, finished animations).
void settle() {
    // The predicate never holds, so only the 50 ms limit ends this turn; processEvents then
    // handles Qt events posted during it.
    dispatch::mainLoopDriver()->runUntil([] { return false; }, 50ms);
    QApplication::processEvents();
}

// Writes each shot to folder_ as soon as it is taken, and keeps it in order for writeContactSheet;
// the folder must already exist.
class Gallery {
public:
    explicit Gallery(QString folder) : folder_(std::move(folder)) {}

    // Shows the widget on a backdrop of its own, lets it settle and keeps its picture.
    void shoot(const QString& name, QWidget* widget, QSize size = {}) {
        // The backdrop becomes the widget's parent, so the widget is deleted along with it when
        // shoot returns; callers hand over widgets they no longer use.
        QWidget backdrop;
        backdrop.setAutoFillBackground(true);
        QPalette palette = backdrop.palette();
        palette.setColor(QPalette::Window, kBackdrop);
        backdrop.setPalette(palette);
        widget->setParent(&backdrop);
        if (size.isValid()) widget->resize(size);
        else if (widget->size().isEmpty() || widget->size() == QSize(640, 480)) widget->resize(widget->sizeHint());
        widget->move(12, 12);
        // A 12 px margin on every side, so a 160x40 button gives a 184x64 picture.
        backdrop.resize(widget->width() + 24, widget->height() + 24);
        backdrop.show();
        settle();
        // The grab is of the backdrop, so the dark margin is part of every picture.
        keep(name, backdrop.grab().toImage());
    }

    void keep(const QString& name, const QImage& image) {
        const QString path = folder_ + "/" + name + ".png";
        // A failed save is only reported; the shot still goes on the contact sheet.
        if (!image.save(path)) std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(path));
        shots_.push_back({name, image});
    }

    // A grid of the shots, each under its name; each row is as high as its highest shot.
    bool writeContactSheet() const {
        constexpr int columns = 4, pad = 16, label = 22;
        const int count = int(shots_.size());
        // Rounds up, so 10 shots give 3 rows.
        const int rows = (count + columns - 1) / columns;
        // Every column is as wide as the widest shot of all.
        int cellW = 0;
        std::vector<int> rowH(rows, 0);
        for (int i = 0; i < count; ++i) {
            cellW = std::max(cellW, shots_[i].image.width());
            rowH[i / columns] = std::max(rowH[i / columns], shots_[i].image.height());
        }
        int height = pad;
        // For two rows 64 and 200 high: 16 + (22+64+16) + (22+200+16) = 356. With no shots the
        // sheet is 80x16.
        for (int h : rowH) height += label + h + pad;
        QImage sheet(columns * (cellW + pad) + pad, height, QImage::Format_RGB32);
        sheet.fill(QColor("#F2F2F2"));
        QPainter painter(&sheet);
        painter.setFont(QApplication::font());
        int y = pad;
        for (int row = 0; row < rows; ++row) {
            // The last row may hold fewer than four shots.
            for (int i = row * columns; i < std::min(count, (row + 1) * columns); ++i) {
                const int x = pad + (i % columns) * (cellW + pad);
                const QImage& image = shots_[i].image;
                painter.setPen(Qt::black);
                painter.drawText(QRect(x, y, cellW, label), Qt::AlignLeft | Qt::AlignVCenter, shots_[i].name);
                painter.drawImage(QPoint(x, y + label), image);
                painter.setPen(QColor("#BBBBBB"));
                // A one-pixel pen would draw the rectangle one pixel past the image, so it is
                // shrunk to fit exactly over it.
                painter.drawRect(QRect(x, y + label, image.width(), image.height()).adjusted(0, 0, -1, -1));
            }
            // The next row starts below this row's tallest shot.
            y += label + rowH[row] + pad;
        }
        // Painting must end before the image is saved.
        painter.end();
        return sheet.save(folder_ + "/gallery.png");
    }

private:
    QString folder_;
    std::vector<Shot> shots_;
};

// A main window for the controls that float over one or present on it.
class HostWindow {
public:
    // Registers itself as the main window, for controls that present on or float over one. The
    // destructor clears the registration, so it never points at a destroyed window; copies are
    // deleted because the registry holds the address of window_.
    HostWindow() {
        window_.setAutoFillBackground(true);
        QPalette palette = window_.palette();
        palette.setColor(QPalette::Window, kBackdrop);
        window_.setPalette(palette);
        window_.setGeometry(50, 50, 640, 420);
        window_.show();
        MainWindowRegistry::setMainWindow(&window_);
    }
    ~HostWindow() { MainWindowRegistry::setMainWindow(nullptr); }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    QWidget* widget() { return &window_; }

private:
    QWidget window_;
};

void primaryButtons(Gallery& gallery) {
    // A factory rather than a button, so each state gets a fresh button, which shoot then deletes.
    struct Preset {
        const char* name;
        std::function<PLPrimaryButton*()> make;
    };
    // "bordered" and "gradient" both use type 2 and differ only in border width, 1 against 0.
    const auto typed = [](unsigned type, double border) {
        return [type, border] {
            return new PLPrimaryButton([&](PLPrimaryButton* b) {
                b->setPrimaryButtonType(type);
                b->setText("Continue");
                b->setBorderWidth(border);
                b->setCornerRadius(8);
            });
        };
    };
    const std::vector<Preset> presets = {
        {"green", [] { return PLPrimaryButton::greenButtonWithTitle("Continue"); }},
        {"grey", [] { return PLPrimaryButton::greyButtonWithTitle("Continue"); }},
        {"bordered", typed(2, 1)},
        {"gradient", typed(2, 0)},
    };
    for (const Preset& preset : presets) {
        // Each button gets at most one of the four states.
        for (const char* state : {"normal", "hover", "pressed", "disabled"}) {
            PLPrimaryButton* button = preset.make();
            // Hover is set directly rather than by a mouse event.
            if (QString(state) == "hover") button->setIsMouseOver(true);
            if (QString(state) == "pressed") button->setDown(true);
            if (QString(state) == "disabled") button->setEnabled(false);
            // For example "PLPrimaryButton-green-hover".
            gallery.shoot(QString("PLPrimaryButton-%1-%2").arg(preset.name, state), button, QSize(160, 40));
        }
    }
}

void loadingButtons(Gallery& gallery) {
    for (bool loading : {false, true}) {
        auto* button = new PLLoadingButton([](PLLoadingButton* b) {
            b->setText("Scan");
            b->setLoadingTitle(QString("Scanning…"));
            b->setCornerRadius(8);
        });
        button->resize(180, 44);
        // The animation starts before shoot, so it is running during settle and in the picture.
        if (loading) button->startAnimation();
        gallery.shoot(QString("PLLoadingButton-%1").arg(loading ? "loading" : "idle"), button, QSize(180, 44));
    }
}

void progressBars(Gallery& gallery) {
    for (int percent : {0, 50, 100}) {
        auto* bar = new PLLinearProgressBar(QRect(0, 0, 240, 16));
        // Progress is a fraction, so 50 becomes 0.5.
        bar->setProgress(percent / 100.0);
        gallery.shoot(QString("PLLinearProgressBar-%1").arg(percent), bar, QSize(240, 16));
    }
    for (int percent : {0, 46, 100}) {
        auto* ring = new PLRingProcessBar(QRect(0, 0, 160, 160));
        ring->setProgress(percent / 100.0);
        // The label follows the value, for example "46%".
        ring->setValueString(QString("%1%").arg(percent));
        ring->setDetailString(QString("Memory"));
        gallery.shoot(QString("PLRingProcessBar-%1").arg(percent), ring, QSize(160, 160));
    }
    auto* gradient = new PLGradientProgressView;
    gradient->setProgress(0.6);
    gallery.shoot("PLGradientProgressView-60", gradient, QSize(240, 12));

    auto* indicator = new PLProgressIndicatorBar;
    indicator->setProgress(0.4);
    indicator->setText(QString("40%"));
    gallery.shoot("PLProgressIndicatorBar-40", indicator, QSize(240, 24));

    auto* loading = new PLLoadingView(QRect(0, 0, 48, 48));
    loading->startAnimation();
    gallery.shoot("PLLoadingView-spinning", loading, QSize(48, 48));
}

// The popover has a window of its own, so it is grabbed directly instead of through shoot; the
// plain 500x300 window only holds the 16x16 anchor at (100,100).
void popover(Gallery& gallery) {
    QWidget window;
    window.setGeometry(50, 50, 500, 300);
    QWidget anchor(&window);
    anchor.setGeometry(100, 100, 16, 16);
    window.show();
    auto controller = std::make_shared<PLPopoverViewController>();
    PLPopover popover(controller);
    popover.showRelativeTo(anchor.rect(), &anchor, PLRectEdge::minY);
    // The tip text is set after the popover is shown.
    controller->setTips("Memory released");
    settle();
    gallery.keep("PLPopover-tip", popover.grab().toImage());
}

void dialogBox(Gallery& gallery) {
    // The host is the registered main window that the dialog presents on.
    HostWindow host;
    auto* view = new QWidget;
    view->resize(320, 200);
    view->setAutoFillBackground(true);
    QPalette viewPalette = view->palette();
    viewPalette.setColor(QPalette::Window, QColor("#2D3A53"));
    view->setPalette(viewPalette);
    PLDialogBox::show(view);
    // Waits up to 5 s for the dialog to be up; the picture is taken either way.
    dispatch::mainLoopDriver()->runUntil([] { return PLDialogBox::dialog().isUp(); }, 5s);
    settle();
    // The whole host window is grabbed, so the picture shows the dialog on it.
    gallery.keep("PLDialogBox-sheet", host.widget()->grab().toImage());
    // Dismissed and settled before the host is destroyed at return.
    PLDialogBox::dismiss();
    settle();
}

void pathPicker(Gallery& gallery) {
    // A fixed disk, so that the pictures do not depend on the machine.
    PLFilePathPickerView::setStartupDiskReaderForTesting([] {
        // Fixed values in place of the machine's startup disk.
        return PLFilePathPickerView::StartupDisk{1'000'000'000'000, 382'000'000'000, std::string("System"), std::nullopt};
    });
    for (int entry : {0, 1}) {
        auto* picker = new PLFilePathPickerView(QRect(0, 0, 480, 72));
        // Entry 0 keeps the picker's initial selection; entry 1 selects type 1 and is named
        // "home".
        if (entry == 1) picker->setSelectedType(1);
        gallery.shoot(QString("PLFilePathPickerView-%1").arg(entry == 0 ? "disk" : "home"), picker, QSize(480, 72));
    }
    // The real reader is restored for everything that follows.
    PLFilePathPickerView::setStartupDiskReaderForTesting(nullptr);
}

void exitDialogs(Gallery& gallery) {
    gallery.shoot("PLAppExitConfirmView", new PLAppExitConfirmView(QRect(0, 0, 300, 250)), QSize(300, 250));
    auto controller = std::make_shared<PLQuitAppShowController>();
    QWidget* view = controller->view();
    gallery.shoot("PLQuitAppShowController", view, view->size());  // the backdrop takes the view along

    PLPreferenceController preferences;
    QWidget* window = preferences.window();
    gallery.shoot("PLPreferenceController", window, window->size());
}

// A local controller whose view is a 1152x702 dark page, for the hardware page to open on.
void hardwarePage(Gallery& gallery) {
    class Host : public PLViewController {
        QWidget* loadView() override {
            auto* view = new QWidget;
            view->setAutoFillBackground(true);
            QPalette palette = view->palette();
            palette.setColor(QPalette::Window, kBackdrop);
            view->setPalette(palette);
            view->resize(1152, 702);
            return view;
        }
    } host;
    host.view()->show();
    // A laptop as the profiler program describes one, so the picture does not depend on this machine.
    const std::vector<CardData> cards = {
        {"icon_overview_macbook", "Model", "ThinkPad T14s Gen 3", "Model identifier", "LENOVO 21AH00FGGE",
         "System version", "Debian GNU/Linux 12", "Firmware version", "N3CET53W (1.35 )", "Startup disk", "Debian"},
        {"icon_overview_CpuLogo", "Processor", "12th Gen Intel(R) Core(TM) i7-1260P", "Cores", "12",
         "Performance cores", "4", "Efficiency cores", "8"},
        {"icon_overview_MemoryLogo", "Memory", "32 GB", "Memory 1", "Samsung 16 GB LPDDR5 4800 MHz", "Memory 2",
         "Samsung 16 GB LPDDR5 4800 MHz"},
        {"icon_overview_VideoCardLogo", "Graphics", "Alder Lake-P GT2 [Iris Xe Graphics]", "Type", "GPU", "Bus",
         "Built-in", "Vendor", "Intel Corporation", "Metal support", "Unknown"},
        {"icon_overview_HardDiskLogo", "Startup Disk", "312.45 GB available of 511.11 GB", "Name", "Debian",
         "Encrypted", "Yes"},
        {"icon_overview_MonitorLogo", "Display", "Built-in display", "Resolution", "1920 x 1200", "Main display", "Yes",
         "Mirror", "Unknown", "Product ID", "8C9B", "Serial number", "UNKNOWN", "Vendor ID", "06AF",
         "Year of manufacture", "2021"},
    };
    // The reader returns a copy of the fixed cards on each call.
    auto* page = PLHardwareDetailController::open(&host, [cards] { return cards; });
    // Waits up to 5 s for the page to load and be visible; the grab below happens even when it did
    // not.
    dispatch::mainLoopDriver()->runUntil([page] { return page->isViewLoaded() && page->view()->isVisible(); }, 5s);
    settle();
    // The host view is grabbed, so the picture shows the page inside it.
    gallery.keep("PLHardwareDetailController", host.view()->grab().toImage());
}

void searchBar(Gallery& gallery) {
    for (const char* state : {"empty", "hover", "text"}) {
        auto* bar = new PLSearchBar;
        bar->textField()->setPlaceholderText(QString("Search"));
        if (QString(state) == "hover") bar->setIsHovered(true);
        if (QString(state) == "text") {
            bar->setValue(QString("report.pdf"));
            // The "text" state also shows the clear button.
            bar->clearButtonHidden(false);
        }
        gallery.shoot(QString("PLSearchBar-%1").arg(state), bar, QSize(240, 40));
    }
}

void satisfaction(Gallery& gallery) {
    auto* view = new PLSatisfactionView(QRect(0, 0, 340, 140));
    // updateUI is called before the shot so the view's contents are filled in.
    view->updateUI();
    gallery.shoot("PLSatisfactionView", view, QSize(340, 140));
    gallery.shoot("PLEvaluateDialogView", new PLEvaluateDialogView(QRect(0, 0, 440, 300)), QSize(440, 300));
}

void accessGuide(Gallery& gallery) {
    // The green button opens the privacy pane (macos layout) or the HELP_URL page; without one
    // the linux layout offers no button.
    for (const char* layout : {"macos", "linux"}) {
        // Both variables are set before the view is built later in this statement; the help URL is
        // empty for both layouts.
        qputenv("KXP_SETTING_LAYOUT", layout);
        qputenv("KXP_SETTING_HELP_URL", "");
        // The shots are named "macos" and "linux-no-help".
        gallery.shoot(QString("PLAuthorizedAccessView-%1").arg(QString(layout) == "linux" ? "linux-no-help" : layout),
                      new PLAuthorizedAccessView(QRect(0, 0, 720, 560)), QSize(720, 560));
    }
    // Removed so that no later control sees either variable.
    qunsetenv("KXP_SETTING_LAYOUT");
    qunsetenv("KXP_SETTING_HELP_URL");
}

void autoProgressBar(Gallery& gallery) {
    for (int percent : {35, 100}) {
        auto* bar = new PLAutoLinearProgressBar;
        // A real progress of 0.35 or 1.0.
        bar->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::real(percent / 100.0));
        gallery.shoot(QString("PLAutoLinearProgressBar-%1").arg(percent), bar, QSize(320, 20));
    }
}

void popupWindow(Gallery& gallery) {
    HostWindow host;
    // Presenting the evaluate dialog is what gives the shared popup its window.
    PLEvaluateDialogView::showView();
    settle();
    // When there is no popup window, no shot is kept.
    if (QWidget* popup = PLPopupWinC::shared()->window()) gallery.keep("PLPopupWinC-centre", popup->grab().toImage());
    // Destroyed and settled before the host window goes.
    PLPopupWinC::destroy();
    settle();
}

void popoverBox(Gallery& gallery) {
    HostWindow host;
    QWidget anchor(host.widget());
    // The anchor sits at (300,200) in the host, with the popover on its minY edge.
    anchor.setGeometry(300, 200, 24, 24);
    anchor.show();
    auto* content = new QLabel(QString("Files that have not been opened for a year"));
    content->setStyleSheet(QStringLiteral("QLabel { color: #FFFFFF; padding: 12px; }"));
    content->setWordWrap(true);
    // White, wrapped text in a fixed 300x64 label.
    content->setFixedSize(300, 64);
    PLPopoverBox::show(content, anchor.rect(), &anchor, PLRectEdge::minY, false);
    settle();
    // The shared popover is grabbed rather than the host window.
    gallery.keep("PLPopoverBox", PLPopoverBox::popover().grab().toImage());
    PLPopoverBox::dismiss();
    settle();
}

void outlineAndScroller(Gallery& gallery) {
    auto* outline = new PLOutlineView;
    // The model is parented to the outline, so it is deleted with it.
    auto* model = new QStandardItemModel(outline);
    for (const char* group : {"Application caches", "Logs", "Browser caches"}) {
        auto* row = new QStandardItem(QString(group));
        row->setForeground(Qt::white);
        for (int i = 1; i <= 4; ++i) {
            auto* child = new QStandardItem(QString("%1 item %2").arg(group).arg(i));
            // Children are white at 170 of 255 alpha, dimmer than their groups.
            child->setForeground(QColor(255, 255, 255, 170));
            row->appendRow(child);
        }
        model->appendRow(row);
    }
    outline->setModel(model);
    // Every group is expanded, so all twelve children show.
    outline->expandAll();
    // Clears the current index, so no row is drawn as current.
    outline->setCurrentIndex(QModelIndex());
    gallery.shoot("PLOutlineView", outline, QSize(300, 180));

    auto* scroller = new PLScroller(Qt::Vertical);
    // Half-transparent white knob, 128 of 255 alpha.
    scroller->knobColor = QColor(255, 255, 255, 128);
    // A 400 range, a 100 page step and the value at 150.
    scroller->setRange(0, 400);
    scroller->setPageStep(100);
    scroller->setValue(150);
    gallery.shoot("PLScroller", scroller, QSize(14, 200));
}

void checkBoxAndPanel(Gallery& gallery) {
    for (bool on : {false, true}) {
        auto* box = new CheckBox;
        box->setOn(on);
        // Off and on, each at 24x24.
        gallery.shoot(QString("CheckBox-%1").arg(on ? "on" : "off"), box, QSize(24, 24));
    }
    gallery.shoot("RoundedPanel-bordered",
                  new RoundedPanel(nullptr, QColor("#3B5470"), 12, QColor("#1D2B40"), 1), QSize(200, 48));
}

}  // namespace

int main(int argc, char** argv) {
    // Anything but exactly one folder argument exits with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // qputenv overwrites any platform already set, so the gallery always renders offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The controls' images and animations come from the built application bundle.
    if (const char* dir = std::getenv("KXP_BUNDLE_DIR"); dir && *dir)
        platform::Bundle::setMainForTesting(std::filesystem::path(dir) / "KXPelorin.app");
    QApplication app(argc, argv);
    // The same fixed font on every machine keeps the text geometry alike.
    QApplication::setFont(QFont("WenQuanYi Micro Hei", 13));
    // The main queue is driven by a Qt-based driver, which settle and the waits call through
    // mainLoopDriver.
    dispatch::setMainLoopDriver(std::make_shared<QtMainLoopDriver>());
    // Animations are scaled to zero, so the pictures do not depend on how far one has run.
    AnimationScale::set(0);

    const QString folder = QString::fromLocal8Bit(argv[1]);
    // mkpath also creates missing parent folders.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "gallery: cannot create %s\n", argv[1]);
        return 1;
    }
    int status = 0;
    {
        // Scoped so the gallery and its images are gone before the driver is replaced.
        Gallery gallery(folder);
        // The shots are taken in this order, which is also their order on the contact sheet.
        primaryButtons(gallery);
        loadingButtons(gallery);
        progressBars(gallery);
        popover(gallery);
        dialogBox(gallery);
        pathPicker(gallery);
        exitDialogs(gallery);
        hardwarePage(gallery);
        searchBar(gallery);
        satisfaction(gallery);
        accessGuide(gallery);
        autoProgressBar(gallery);
        popupWindow(gallery);
        popoverBox(gallery);
        outlineAndScroller(gallery);
        checkBoxAndPanel(gallery);
        // Only a failed contact sheet sets a failing status; a single PNG that fails to save was
        // only reported.
        if (!gallery.writeContactSheet()) {
            std::fprintf(stderr, "gallery: cannot write the contact sheet\n");
            status = 1;
        }
    }
    // The driver's receiver must go before the application object does.
    dispatch::setMainLoopDriver(std::make_shared<dispatch::RunLoopDriver>());
    // 0 on success, 1 when the contact sheet could not be written.
    return status;
}
