/*
 * Rows for the result of an uninstall. The application row sums the sizes of its selected files,
 * shows a warning icon while any of them is not removed, and refreshes that icon on the view
 * model's app-removed notification for its own bundle ID. The file row watches one file's removed
 * flag: it switches the icon, hides the reveal button once removed or for Flatpak apps, and closes
 * the popover. Both rows show a failure's reason in a fresh popover panel, through failureReason.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAURemoveExceptionCell.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakApp.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "KXPelorin/Main/Common/View/ViewKit.h"
#include "KXPelorin/Main/Common/View/PLPopoverBox.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUFlowKit.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUPopoverView.h"
#include "KXPelorin/Utils/Tools/PLRemovalReason.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"

namespace {

constexpr std::int64_t kNoPermission = 513;

// Only selected files count, group by group in order; the size, the state and the popover message
// all go over this same list.
std::vector<std::shared_ptr<PLFileObject>> listed(const PLAUModel& app) {
    std::vector<std::shared_ptr<PLFileObject>> files;
    for (const auto& group : app.fileGroups())
        for (const auto& file : group->files())
            if (file->isSelected()) files.push_back(file);
    return files;
}

QPushButton* stateIcon(QWidget* parent) {
    auto* button = viewkit::imageButton(parent, QStringLiteral("icon_common_file_warning"), 20);
    return button;
}

void showIn(QPointer<PLAUPopoverView>& popView, QPushButton* anchor, const std::string& message) {
    // The shared popover takes its content over: each showing gets a panel of its own.
    popView = new PLAUPopoverView;
    popView->setMessage(message);
    PLPopoverBox::show(popView, anchor->rect(), anchor, PLRectEdge::minY, true);
}

}  // namespace

namespace auflow {

std::optional<std::string> failureReason(const PLFileObject& file) {
    // A removed file or one without an error has no reason. Code kNoPermission gives the
    // authorization tip; any other code gives the fail tip filled with the removal reason's text.
    if (file.isRemoved() || !file.removeError()) return std::nullopt;
    const auto& error = *file.removeError();
    if (error.code == kNoPermission) return text("Remove.authtip").toStdString();
    return StringExtension::localizedFormat("Remove.failtip %@", {PLFormatArgument(PLRemovalReason::text(error))},
                                            StringExtension::uninstall());
}

}  // namespace auflow

PLRemovedAppInfoCell::PLRemovedAppInfoCell(QWidget* parent) : PLAUAppRow(parent) {
    warningButton = stateIcon(this);
    connect(warningButton, &QPushButton::clicked, this, [this] { showPopover(); });
    trailing->addSpacing(12);
    trailing->addWidget(warningButton, 0, Qt::AlignVCenter);
    tileLabel->setFixedWidth(472);
    subTitleLabel->setMinimumWidth(70);
    auto& center = platform::NotificationCenter::defaultCenter();
    QPointer<PLRemovedAppInfoCell> weak = this;
    // Every cell hears every app-removed notification; handleNotification keeps only those for its
    // own app.
    observation_ = platform::ObserverToken(
        center, center.addObserver(PLAUViewModel::kAppRemovedNotification, [weak](const platform::Notification& note) {
            if (weak) weak->handleNotification(note);
        }));
}

void PLRemovedAppInfoCell::setDataForContentView() {
    if (!model()) return;
    PLAUAppRow::setDataForContentView();
    std::uint64_t size = 0;
    // Sizes add in 64 bits: files of 1000 and 2500 bytes show the size text of 3500.
    for (const auto& file : listed(*model())) size += file->fileSize();
    subTitleLabel->setText(auflow::sizeText(size));
    updateState();
}

void PLRemovedAppInfoCell::updateState() {
    bool failed = false;
    // One file not removed is enough for the warning; an app with no selected files shows the
    // removed icon.
    for (const auto& file : listed(*model())) failed = failed || !file->isRemoved();
    viewkit::setImage(warningButton, failed ? QStringLiteral("icon_common_file_warning")
                                              : QStringLiteral("icon_common_file_removed"));
}

void PLRemovedAppInfoCell::handleNotification(const platform::Notification& notification) {
    if (!model()) return;
    const auto entry = notification.userInfo.find("bundleId");
    // A notification without a string bundleId, or for another app, is ignored.
    if (entry == notification.userInfo.end() || !entry->second.is<std::string>()) return;
    if (entry->second.toString() != model()->bundleID()) return;
    updateState();
}

std::optional<std::string> PLRemovedAppInfoCell::popoverMessage() const {
    if (!model()) return std::nullopt;
    std::optional<std::string> first;
    // A permission failure wins at once; otherwise the first other failure's text is kept, so
    // [other, permission] still gives the authorization tip.
    for (const auto& file : listed(*model())) {
        if (file->isRemoved() || !file->removeError()) continue;
        if (file->removeError()->code == kNoPermission) return auflow::text("Remove.authtip").toStdString();
        if (!first) first = auflow::failureReason(*file);
    }
    return first;
}

void PLRemovedAppInfoCell::showPopover() {
    if (const auto message = popoverMessage()) showIn(popView, warningButton, *message);
}

PLAppRemovedFileCell::PLAppRemovedFileCell(QWidget* parent) : PLAUFileRow(parent) {
    finderButton = new PLPrimaryButton([](PLPrimaryButton* button) {
        button->setPrimaryButtonType(1);
        button->setNormalFont(PLFont::systemFont(14));
        button->setNormalTitle(auflow::text("Remove.manual"));
        button->setCornerRadius(8);
        button->setBorderWidth(1);
    });
    finderButton->setParent(this);
    finderButton->setFixedSize(120, 32);
    finderButton->setFocusPolicy(Qt::NoFocus);
    connect(finderButton, &QAbstractButton::clicked, this, [this] { toggleToFinder(); });
    statusButton = stateIcon(this);
    connect(statusButton, &QPushButton::clicked, this, [this] { showPopover(); });
    tileLabel->setFixedWidth(327);
    middle->addSpacing(8);
    middle->addWidget(finderButton, 0, Qt::AlignVCenter);
    middle->addStretch(1);
    trailing->addSpacing(12);
    trailing->addWidget(statusButton, 0, Qt::AlignVCenter);
}

PLAppRemovedFileCell::~PLAppRemovedFileCell() { stopObserving(); }

void PLAppRemovedFileCell::stopObserving() {
    // Deregisters from the file it registered with, so a reused cell stops hearing its old file; 0
    // marks no registration.
    if (observed_) observed_->removeObserver(observation_);
    observed_.reset();
    observation_ = 0;
}

void PLAppRemovedFileCell::setModel(std::shared_ptr<PLFileObject> file) {
    // A null file keeps the previous model and its observation; only the shown data is refreshed.
    if (file) {
        stopObserving();
        observed_ = file;
        QPointer<PLAppRemovedFileCell> weak = this;
        observation_ = file->addObserver(PLFileObject::ObservedProperty::isRemoved, [weak](bool removed) {
            if (weak) weak->setIsRemoved(removed);
        });
        model_ = std::move(file);
    }
    setDataForContentView();
}

void PLAppRemovedFileCell::setDataForContentView() {
    if (!model_) return;
    PLAUFileRow::setDataForContentView();
    setIsRemoved(model_->isRemoved());
}

void PLAppRemovedFileCell::setIsRemoved(bool removed) {
    isRemoved_ = removed;
    viewkit::setImage(statusButton, removed ? QStringLiteral("icon_common_file_removed")
                                              : QStringLiteral("icon_common_file_warning"));
    // A Flatpak application is flatpak's to remove: its folders removed by hand break it.
    const bool flatpak = std::dynamic_pointer_cast<const PLFlatpakApp>(model_) != nullptr;
    finderButton->setVisible(!removed && !flatpak);
    // Closing on removal keeps a failure message from staying open after the file is gone.
    if (removed) PLPopoverBox::dismiss();
}

std::optional<std::string> PLAppRemovedFileCell::popoverMessage() const {
    if (!model_) return std::nullopt;
    return auflow::failureReason(*model_);
}

void PLAppRemovedFileCell::showPopover() {
    if (const auto message = popoverMessage()) showIn(popView, statusButton, *message);
}

void PLAppRemovedFileCell::toggleToFinder() {
    // The path goes through the replaceable revealer, so tests can record it.
    if (model_) auflow::revealer()(model_->filePath());
}

std::vector<std::shared_ptr<PLFileObject>> PLAURemoveExceptionCell::listedFiles() const {
    return model() ? listed(*model()) : std::vector<std::shared_ptr<PLFileObject>>{};
}

// True when any group holds a file, selected or not, unlike listedFiles, which keeps only selected
// ones.
bool PLAURemoveExceptionCell::isExpandable() const {
    if (!model()) return false;
    for (const auto& group : model()->fileGroups())
        if (!group->files().empty()) return true;
    return false;
}
