/*
 * Builds the scan-location picker: a row with an icon, a title with a drop-down arrow, and either
 * a disk-usage bar with figures or the chosen path. The constructor fills dataArray_ with the
 * root, home and finder entries and builds one checkable menu action per entry, whose data is its
 * index. It then shows the root entry without reporting it. Menu clicks and setSelectedType go
 * through select, which moves the check mark and calls updateUI; the finder entry opens the folder
 * panel instead, and the panel's answer comes back through updateUI. updateUI stores the shown
 * entry in selectedFileModel_ and selectedFileClass_ and, for user choices, passes it to callback
 * and pathCallback.
 */
#include "PLFilePathPickerView.h"

#include <QAction>
#include <QFileIconProvider>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QToolButton>

#include <cstdio>

#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/PLLinearProgressBar.h"
#include "KXPelorinLib/Hardware/DiskSpecificationsViewModel.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Dispatch.h"
#include "Platform/FolderPrompt.h"

namespace fs = std::filesystem;

namespace {

// Position of the finder entry as loadData orders the entries. select leaves the check marks alone
// for it. openPanel writes to it only when the array is that long, which it is not after
// hiddenFinder dropped the entry.
constexpr int kFinderIndex = 2;

// Buttons and menu items take "&" as a shortcut marker; a folder's name is shown as it is.
QString literalTitle(const std::string& title) {
    // A folder named "R&D" becomes "R&&D", which the button and menu draw as R&D instead of
    // underlining the D.
    return QString::fromStdString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A function-local static, so one reader is shared by every picker and outlives them all; it is
// empty until setStartupDiskReaderForTesting sets it.
std::function<PLFilePathPickerView::StartupDisk()>& diskReader() {
    static std::function<PLFilePathPickerView::StartupDisk()> reader;
    return reader;
}

// A set reader wins. Otherwise the figures come from the shared disk view model on each call, so
// every root display reads current usage.
PLFilePathPickerView::StartupDisk startupDisk() {
    if (diskReader()) return diskReader()();
    const auto& disk = DiskSpecificationsViewModel::sharedInstance();
    return {disk.mainStorageTotalBytes(), disk.mainStorageAvailableBytes(), disk.mainStorageName(),
            disk.otherVolumeName()};
}

std::string homeFolder() { return NSStringExtension::pl_stringByExpandingTildeInPath("~"); }

// By the entry's kind alone: the chosen folder may lie on a share whose server no longer answers,
// and the main thread never looks it up.
QPixmap workspacePixmap(PLFilePathType type, int side) {
    static QFileIconProvider provider;
    // Only root gets the drive icon; home, finder and any other type get the generic folder icon.
    const auto kind = type == PLFilePathType::root ? QFileIconProvider::Drive : QFileIconProvider::Folder;
    return provider.icon(kind).pixmap(side, side);
}

// "/a/b/" and "/a/b" are the same folder.
std::string normalised(const fs::path& path) {
    // lexically_normal works on the text alone and never touches the disk. For example
    // "/Users/a/./b/" becomes "/Users/a/b/" and then loses its trailing slash; "/" keeps its one
    // character because the loop stops at size 1.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

QColor dimWhite() { return PLColor::pl_colorWithHexValue(0xFFFFFF, 0.68); }

}  // namespace

PLFilePathPickerView::PLFilePathPickerView(const QRect& frame, QWidget* parent)
    : PLFilePathPickerView(false, frame, parent) {}

// The order matters. loadData must fill dataArray_ before the finder entry is dropped, the menu is
// built from what remains, and updateUI runs last with menuClick false, so the first display is
// not reported.
PLFilePathPickerView::PLFilePathPickerView(bool hiddenFinder, const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    initView();
    loadData();
    // pop_back removes the last entry, which is the finder entry in loadData's order.
    if (hiddenFinder) dataArray_.pop_back();
    loadMenuItem();
    updateUI(dataArray_.front(), false);
}

PLFilePathPickerView::~PLFilePathPickerView() = default;

// Replaces the static reader for all pickers. It takes effect at the next startupDisk call, not on
// what is already shown.
void PLFilePathPickerView::setStartupDiskReaderForTesting(std::function<StartupDisk()> reader) {
    diskReader() = std::move(reader);
}

void PLFilePathPickerView::initView() {
    bgImageView_ = new QLabel(this);
    bgImageView_->setScaledContents(true);
    bgImageView_->setPixmap(QPixmap::fromImage(PLImage::named("bg_bigfile_pathpicker")));

    iconImageView_ = new QLabel(this);
    iconImageView_->setScaledContents(true);
    // A placeholder until updateUI sets the first entry's icon.
    iconImageView_->setPixmap(workspacePixmap(PLFilePathType::home, 36));

    downArrowBtn_ = new QToolButton(this);
    downArrowBtn_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    downArrowBtn_->setLayoutDirection(Qt::RightToLeft);  // the arrow right of the title
    downArrowBtn_->setIcon(QIcon(QPixmap::fromImage(PLImage::named("icon_common_arrow_down"))));
    downArrowBtn_->setIconSize(QSize(12, 12));
    downArrowBtn_->setFont(PLFont::boldSystemFont(16));
    downArrowBtn_->setAutoRaise(true);
    downArrowBtn_->setCursor(Qt::PointingHandCursor);
    downArrowBtn_->setStyleSheet("QToolButton { border: none; background: transparent; color: #FFFFFF; padding: 0; }");
    connect(downArrowBtn_, &QToolButton::clicked, this, [this] { showMenuList(); });

    storageLabel_ = PLLabel::pl_label(this);
    storageLabel_->setTextColor(dimWhite());

    progressView_ = new PLLinearProgressBar(this);
    progressView_->setIsGradientProgressBar(false);
    progressView_->setTrackColor(PLColor::pl_colorWithHex("0x1D2B40"));
    progressView_->setProgressHeight(4);

    pathNameLabel_ = PLLabel::pl_label(this);
    pathNameLabel_->setTextColor(dimWhite());
    pathNameLabel_->setFont(PLFont::systemFont(12));
    pathNameLabel_->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    // Width minus 60, floored at 0, so a narrow frame never gives a negative maximum.
    pathNameLabel_->setMaximumWidth(std::max(0, width() - 60));
    pathNameLabel_->hide();

    layoutViews();
}

void PLFilePathPickerView::layoutViews() {
    // For an 80-high view, the 48-square background sits at x 16, y 16, and the icon is inset 6 on
    // every side.
    const QRect bg(16, (height() - 48) / 2, 48, 48);
    bgImageView_->setGeometry(bg);
    iconImageView_->setGeometry(bg.x() + 6, bg.y() + 6, 36, 36);
    // bg.right() is the last pixel column, 63 in the example, so the text column starts at 72 (16
    // + 48 + 8).
    const int left = bg.right() + 1 + 8;
    downArrowBtn_->adjustSize();
    downArrowBtn_->setGeometry(left, bg.y(), downArrowBtn_->sizeHint().width(), 24);
    storageLabel_->adjustSize();
    // Right-aligned to the view's edge and top-aligned with the background; adjustSize first, so a
    // new text width is taken into account.
    storageLabel_->move(width() - storageLabel_->width(), bg.y());
    // The bar ends 4 above the background's bottom. With y 16, bg.bottom() + 1 is 64, so the
    // 4-high bar covers y 56 to 59.
    const QRect bar(left, bg.bottom() + 1 - 4 - 4, std::max(0, width() - left), 4);
    progressView_->setGeometry(bar);
    const int pathHeight = pathNameLabel_->sizeHint().height();
    // Bottom-aligned with the bar at the same x and width, so the path takes the bar's place when
    // the bar is hidden.
    pathNameLabel_->setGeometry(bar.x(), bar.bottom() + 1 - pathHeight, bar.width(), pathHeight);
}

void PLFilePathPickerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutViews();
}

// Entries are always root, home, finder in that order; the indexes 0, 1 and kFinderIndex used
// elsewhere depend on it. Only root starts checked.
void PLFilePathPickerView::loadData() {
    dataArray_.clear();
    const StartupDisk disk = startupDisk();
    // The title falls back to "/" when the disk gives no name.
    dataArray_.push_back({"icon_bigfile_home_path", "/", disk.name.value_or("/"), std::nullopt, 1, PLFilePathType::root});
    const std::string home = homeFolder();
    dataArray_.push_back({"", home, StringExtension::lastPathComponent(home), std::nullopt, 0, PLFilePathType::home});
    // The finder entry starts with an empty path; openPanel then opens in the home folder.
    dataArray_.push_back({"", "", NSStringExtension::localized("Select in Finder..."), std::nullopt, 0, PLFilePathType::finder});
}

void PLFilePathPickerView::loadMenuItem() {
    // The menu has no Qt parent and is owned here; a second call replaces it whole.
    pickerMenu_ = std::make_unique<QMenu>();
    for (std::size_t i = 0; i < dataArray_.size(); ++i) {
        const PLFilePathModel& entry = dataArray_[i];
        QAction* item = pickerMenu_->addAction(literalTitle(entry.title));
        item->setData(static_cast<int>(i));  // the tag
        item->setCheckable(true);
        item->setChecked(entry.checked == 1);
        // The finder entry gets no icon.
        if (entry.type != PLFilePathType::finder) item->setIcon(QIcon(workspacePixmap(entry.type, 20)));
        connect(item, &QAction::triggered, this, [this, item] {
            // The check marks are the picker's to set: undo the item's own toggle first.
            item->setChecked(!item->isChecked());
            menuAction(item);
        });
    }
    // Starts on the root's action, matching the check that loadData put on it.
    selectedMenuItem_ = itemAt(0);
}

// Actions follow dataArray_ order, so one index names both the entry and its action. An index out
// of range, or no menu, gives nullptr.
QAction* PLFilePathPickerView::itemAt(int index) const {
    if (!pickerMenu_) return nullptr;
    const auto items = pickerMenu_->actions();
    return index >= 0 && index < items.size() ? items[index] : nullptr;
}

void PLFilePathPickerView::showMenuList() {
    if (!isVisible() || !window()->isVisible()) return;
    // 200 right of and 1 below the arrow button's bottom-left corner, in the picker's coordinates;
    // it is mapped to the screen when the menu pops up.
    const QPoint at = downArrowBtn_->geometry().bottomLeft() + QPoint(200, 1);
    // The popup runs on a later main-queue turn; if the picker was destroyed meanwhile, the
    // QPointer makes it do nothing.
    QPointer<PLFilePathPickerView> self(this);
    platform::dispatch::mainQueue()->async([self, at] {
        if (self && self->pickerMenu_) self->pickerMenu_->popup(self->mapToGlobal(at));
    });
}

void PLFilePathPickerView::menuAction(QAction* menuItem) {
    // The data is the entry index set in loadMenuItem; a null action does nothing.
    if (menuItem) select(menuItem->data().toInt());
}

void PLFilePathPickerView::setSelectedType(int index) { select(index); }

void PLFilePathPickerView::select(int index) {
    if (index < 0 || index >= static_cast<int>(dataArray_.size())) return;
    // A copy, because the finder path in updateUI reaches openPanel, which writes to
    // dataArray_[kFinderIndex].
    const PLFilePathModel entry = dataArray_[index];
    // Choosing the finder entry leaves the marks as they are, since the panel may be cancelled and
    // the current choice must stay checked.
    if (index != kFinderIndex) {
        if (selectedMenuItem_) selectedMenuItem_->setChecked(false);
        if (QAction* item = itemAt(index)) item->setChecked(true);
    }
    updateUI(entry, true);
}

// menuClick marks a user choice. For root and home it decides only whether the choice is reported.
// For the finder entry, true opens the panel and false shows the folder it already holds.
void PLFilePathPickerView::updateUI(const PLFilePathModel& pathModel, bool menuClick) {
    const QString path = QString::fromStdString(pathModel.path);
    switch (pathModel.type) {
        case PLFilePathType::root: {
            iconImageView_->setPixmap(QPixmap::fromImage(PLImage::named(QString::fromStdString(pathModel.icon))));
            downArrowBtn_->setText(literalTitle(pathModel.title));
            pathNameLabel_->hide();
            progressView_->show();
            storageLabel_->show();
            // Read again on every root display. For example, 500,000,000,000 total and
            // 120,000,000,000 available bytes give 380.00 used, 500.00 total and a bar at 0.76.
            const StartupDisk disk = startupDisk();
            const double total = static_cast<double>(disk.totalBytes) / 1e9;
            const double available = static_cast<double>(disk.availableBytes) / 1e9;
            const double used = total - available;
            std::string figures = StringExtension::localizedFormat(
                "%.2f  GB Used / %.2f  GB Total", {PLFormatArgument(used), PLFormatArgument(total)},
                StringExtension::largeFiles());
            // The figures are the home's disk: say which when it is not the volume named above.
            if (disk.otherVolume) figures = *disk.otherVolume + ": " + figures;
            storageLabel_->setText(QString::fromStdString(figures));
            // A volume that cannot be measured shows an empty bar.
            progressView_->setProgress(total > 0 ? used / total : 0);
            // Re-checks the root's action. select, or openPanel, has already unchecked the one
            // before.
            selectedMenuItem_ = itemAt(0);
            if (selectedMenuItem_) selectedMenuItem_->setChecked(true);
            break;
        }
        case PLFilePathType::home:
            iconImageView_->setPixmap(workspacePixmap(pathModel.type, 36));
            downArrowBtn_->setText(literalTitle(pathModel.title));
            pathNameLabel_->setText(path);
            pathNameLabel_->show();
            progressView_->hide();
            storageLabel_->hide();
            selectedMenuItem_ = itemAt(1);
            if (selectedMenuItem_) selectedMenuItem_->setChecked(true);
            break;
        case PLFilePathType::finder:
            if (menuClick) {
                // The panel's answer shows itself; a cancelled panel leaves everything as it was.
                openPanel(pathModel);
                return;
            }
            // The title is the last path component that openPanel stored; it is empty if none was
            // stored.
            downArrowBtn_->setText(literalTitle(pathModel.selectTitle.value_or("")));
            pathNameLabel_->setText(path);
            pathNameLabel_->show();
            iconImageView_->setPixmap(workspacePixmap(pathModel.type, 36));
            progressView_->hide();
            storageLabel_->hide();
            // Recorded as selected, but no check mark is set. openPanel unchecked the previous
            // action, so after a custom folder no action is checked.
            selectedMenuItem_ = itemAt(kFinderIndex);
            break;
    }
    // Runs after the texts change, so the arrow button and labels are sized to the new title.
    layoutViews();
    pathNameLabel_->setToolTip(path);
    selectedFileModel_ = pathModel;
    // A new object each time, so holders of an earlier pathCallback object keep its old values.
    selectedFileClass_ = std::make_shared<PLFilePathModelClass>(pathModel);

    // Root and home report only on a menu click, so the constructor's display stays silent. The
    // finder entry reports only with menuClick false, which is openPanel showing a chosen folder;
    // a true call has already returned above to open the panel.
    const bool reports = (pathModel.type == PLFilePathType::finder) ? !menuClick : menuClick;
    if (!reports) return;
    // The page may replace the picker's state inside; keep what is reported alive.
    const PLFilePathModel model = *selectedFileModel_;
    const auto object = selectedFileClass_;
    if (auto report = callback) report(model);
    if (auto report = pathCallback) report(object);
}

void PLFilePathPickerView::openPanel(const PLFilePathModel& pathModel) {
    platform::FolderPromptRequest request;
    request.canChooseDirectories = true;
    request.canChooseFiles = false;
    request.allowsMultipleSelection = false;
    // Starts in the entry's path, or in the home folder while that path is still empty.
    request.directoryURL = pathModel.path.empty() ? fs::path(homeFolder()) : fs::path(pathModel.path);
    request.shouldEnableURL = &PLFilePathPickerView::panelShouldEnableURL;
    // A sheet on the main window when there is one, otherwise a modal dialog.
    request.presentation = MainWindowRegistry::mainWindow() ? platform::FolderPromptRequest::Presentation::sheet
                                                            : platform::FolderPromptRequest::Presentation::modal;
    const auto answer = platform::FolderPrompt::askOnMainThread(request);
    // No answer means the panel was cancelled: the selection, the marks and dataArray_ are left
    // untouched.
    if (!answer) {
        std::printf("用户取消了授权\n");
        std::fflush(stdout);
        return;
    }
    // Normalised so that "/" and the home folder, with or without a trailing slash, map back to
    // their own entries instead of becoming a custom folder.
    const std::string path = normalised(*answer);
    // Unchecks before any branch runs; the root and home branches re-check their own action in
    // updateUI.
    if (selectedMenuItem_) selectedMenuItem_->setChecked(false);
    if (path == "/") {
        // true makes this report exactly like a menu click on that entry.
        updateUI(dataArray_[0], true);
    } else if (path == normalised(homeFolder())) {
        updateUI(dataArray_[1], true);
    } else if (dataArray_.size() > kFinderIndex) {
        // Written in place, so the next panel opens there. For example "/Volumes/Data/Photos" gets
        // the title "Photos".
        PLFilePathModel& finder = dataArray_[kFinderIndex];
        finder.path = path;
        finder.selectTitle = StringExtension::lastPathComponent(path);
        updateUI(finder, false);
    }
    // The dialog is gone and the picker shows the choice: nothing of the pick is left to run.
    PLLog::info("place picker: folder chosen");
}

// Refuses only exact matches after normalising: "/System/" is refused, but "/System/Library" is
// allowed.
bool PLFilePathPickerView::panelShouldEnableURL(const fs::path& folder) {
    const std::string candidate = normalised(folder);
    for (const std::string& closed :
         {std::string("/Applications"), std::string("/System"),
          normalised(NSStringExtension::pl_stringByExpandingTildeInPath("~/Applications")), std::string("/Library")}) {
        if (candidate == closed) return false;
    }
    return true;
}
