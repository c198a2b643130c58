/*
 * Describes one installed application bundle. Its Info.plist is read once at construction; names,
 * version, icon and flags are worked out lazily and cached under mutex_. searchAssociateFiles gets
 * groups from a PLAppAssociatedFiles, observes each group's selectFlag, then sums their sizes on
 * the main queue and announces isLoaded. Selection flows up from files to groups to the record,
 * and down through setSelectFlag, with activeTrigger_ keeping the two directions apart. Search and
 * sizing need the record owned by a shared_ptr.
 */
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppInfo.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppAssociatedFiles.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppFileAttr.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppFileGroup.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/PropertyList.h"
#include "Platform/RunningApplications.h"

namespace fs = std::filesystem;

namespace {

// The test probe is shared by every record; probeMutex guards its replacement and its copying, and
// an empty probe means the platform's process list is asked instead.
std::mutex probeMutex;
PLAppInfo::ProcessProbe& processProbe() {
    static PLAppInfo::ProcessProbe probe;
    return probe;
}

bool pathExists(const fs::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present; any error reads
    // as absent.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

std::vector<std::string> components(const std::string& version) {
    std::vector<std::string> parts;
    std::istringstream in(version);
    // Splits at each dot, e.g. "1.2.3" gives {"1","2","3"} and an empty string gives no parts.
    for (std::string part; std::getline(in, part, '.');) parts.push_back(part);
    return parts;
}

bool beginsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::shared_ptr<PLAppInfo> PLAppInfo::initWithPath(const std::string& bundlePath) {
    return std::make_shared<PLAppInfo>(bundlePath);
}

PLAppInfo::PLAppInfo(std::string bundlePath) : bundlePath_(std::move(bundlePath)) {
    const fs::path bundle(bundlePath_);
    // Both flags are probed once here; the lazy getters probe again only while a flag is still
    // false.
    isStoreAppValue_ = pathExists(bundle / "Contents/_MASReceipt/receipt");
    isMobileAppValue_ = pathExists(bundle / "Wrapper");
    // A wrapped mobile app keeps its Info.plist at the top of WrappedBundle; a regular bundle
    // keeps it under Contents.
    const fs::path info = isMobileAppValue_ ? infoBundlePath() / "Info.plist" : bundle / "Contents/Info.plist";
    if (auto read = platform::PropertyList::readFile(info))
        if (const auto* dict = read->get<platform::Dict>()) infoDict_ = *dict;
    // When the file is missing or is not a dictionary, the platform bundle's own info dictionary
    // is used.
    if (infoDict_.empty())
        if (auto platformBundle = platform::Bundle::at(infoBundlePath())) infoDict_ = platformBundle->infoDictionary();
}

PLAppInfo::~PLAppInfo() {
    // Each group holds an observer that captures this record, so every one is detached before the
    // record goes away.
    for (const auto& [group, token] : groups_) group->removeObserver(token);
}

fs::path PLAppInfo::infoBundlePath() const {
    const fs::path bundle(bundlePath_);
    if (!isMobileAppValue_) return bundle;
    std::error_code error;
    // canonical resolves links in the WrappedBundle path; when that fails, e.g. the entry is
    // missing, the unresolved path is returned.
    const fs::path resolved = fs::canonical(bundle / "WrappedBundle", error);
    return error ? bundle / "WrappedBundle" : resolved;
}

std::string PLAppInfo::infoText(const platform::Dict& dict, const char* key) const {
    auto found = dict.find(key);
    if (found == dict.end()) return {};
    const auto* text = found->second.get<std::string>();
    return text ? *text : std::string();
}

std::string PLAppInfo::fileBaseName() const { return fs::path(bundlePath_).stem().string(); }

std::string PLAppInfo::bundleID() {
    std::lock_guard lock(mutex_);
    // An empty string means not yet read, so a record without an identifier looks it up again on
    // every call.
    if (bundleID_.empty()) bundleID_ = infoText(infoDict_, "CFBundleIdentifier");
    return bundleID_;
}

std::string PLAppInfo::bundleName() {
    std::lock_guard lock(mutex_);
    if (bundleName_.empty()) {
        bundleName_ = infoText(infoDict_, "CFBundleName");
        // The fallback is the bundle's file name without its extension, e.g. /Applications/Foo.app
        // gives Foo.
        if (bundleName_.empty()) bundleName_ = fileBaseName();
    }
    return bundleName_;
}

std::string PLAppInfo::executableName() {
    {
        std::lock_guard lock(mutex_);
        if (!executableName_.empty()) return executableName_;
        executableName_ = infoText(infoDict_, "CFBundleExecutable");
        if (executableName_.empty())
            if (auto platformBundle = platform::Bundle::at(bundlePath_))
                executableName_ = platformBundle->executablePath().filename().string();
        // bundleName() takes mutex_ itself and std::mutex is not recursive, so the last fallback
        // runs after this scope has released the lock.
        if (!executableName_.empty()) return executableName_;
    }
    const std::string name = bundleName();
    std::lock_guard lock(mutex_);
    executableName_ = name;
    return executableName_;
}

std::string PLAppInfo::displayName() {
    {
        std::lock_guard lock(mutex_);
        if (!displayName_.empty()) return displayName_;
        if (auto platformBundle = platform::Bundle::at(bundlePath_))
            displayName_ = infoText(platformBundle->infoDictionary(), "CFBundleDisplayName");
        // bundleName() is reached only when the path's stem is empty as well.
        if (displayName_.empty()) displayName_ = fileBaseName();
        if (!displayName_.empty()) return displayName_;
    }
    const std::string name = bundleName();
    std::lock_guard lock(mutex_);
    displayName_ = name;
    return displayName_;
}

void PLAppInfo::setDisplayName(std::string name) {
    std::lock_guard lock(mutex_);
    displayName_ = std::move(name);
}

std::string PLAppInfo::version() {
    std::lock_guard lock(mutex_);
    if (version_.empty()) {
        // Each key is read and normalised by pl_versionString; a missing or empty value counts as
        // absent.
        auto versionOf = [this](const char* key) -> std::optional<std::string> {
            const std::string text = infoText(infoDict_, key);
            if (text.empty()) return std::nullopt;
            return NSStringExtension::pl_versionString(text);
        };
        version_ = chooseVersion(versionOf("CFBundleShortVersionString"), versionOf("CFBundleVersion"));
    }
    return version_;
}

std::string PLAppInfo::chooseVersion(const std::optional<std::string>& s, const std::optional<std::string>& b) {
    // With neither version the result is "0.0". When one contains the other at its start or end,
    // the containing one wins, e.g. short "1.2" with build "1.2.3" gives "1.2.3".
    if (!s && !b) return "0.0";
    if (!s) return *b;
    if (!b) return *s;
    if (*s == *b || beginsWith(*s, *b) || endsWith(*s, *b)) return *s;
    if (beginsWith(*b, *s) || endsWith(*b, *s)) return *b;
    const auto sParts = components(*s);
    const auto bParts = components(*b);
    for (std::size_t i = 0; i < std::min(sParts.size(), bParts.size()); ++i)
        // The older engine keeps the short version at the first difference, whichever is larger.
        if (std::atoll(sParts[i].c_str()) != std::atoll(bParts[i].c_str())) return *s;
    // With no numeric difference the one with more parts wins, e.g. "1.02" and "1.2.5" compare 1
    // with 1 and 2 with 2 and give "1.2.5"; equal counts give the build version.
    return sParts.size() > bParts.size() ? *s : *b;
}

std::optional<PLFileIcon> PLAppInfo::icon() {
    std::lock_guard lock(mutex_);
    if (!icon_) icon_ = PLFileObject(bundlePath_).fileIcon();
    return icon_;
}

void PLAppInfo::setIcon(std::optional<PLFileIcon> icon) {
    std::lock_guard lock(mutex_);
    icon_ = std::move(icon);
}

std::optional<std::uint64_t> PLAppInfo::totalSize() const {
    std::lock_guard lock(mutex_);
    return totalSize_;
}

std::optional<std::uint64_t> PLAppInfo::bundleSize() const {
    std::lock_guard lock(mutex_);
    return bundleSize_;
}

void PLAppInfo::setBundleSize(std::optional<std::uint64_t> size) {
    std::lock_guard lock(mutex_);
    bundleSize_ = size;
}

std::optional<platform::Date> PLAppInfo::lastUsedDate() const {
    std::lock_guard lock(mutex_);
    return lastUsedDate_;
}

void PLAppInfo::setLastUsedDate(std::optional<platform::Date> date) {
    std::lock_guard lock(mutex_);
    lastUsedDate_ = date;
}

std::optional<platform::Date> PLAppInfo::installDate() const {
    std::lock_guard lock(mutex_);
    return installDate_;
}

void PLAppInfo::setInstallDate(std::optional<platform::Date> date) {
    std::lock_guard lock(mutex_);
    installDate_ = date;
}

bool PLAppInfo::isMobileApp() {
    std::lock_guard lock(mutex_);
    // Once found true the answer is kept; a false answer is checked again on the next call.
    if (!isMobileAppValue_) isMobileAppValue_ = pathExists(fs::path(bundlePath_) / "Wrapper");
    return isMobileAppValue_;
}

bool PLAppInfo::isStoreApp() {
    // A mobile app is always reported as a store app, and the flag is stored so later reads agree.
    if (isMobileApp()) {
        std::lock_guard lock(mutex_);
        isStoreAppValue_ = true;
        return true;
    }
    std::lock_guard lock(mutex_);
    if (!isStoreAppValue_) isStoreAppValue_ = pathExists(fs::path(bundlePath_) / "Contents/_MASReceipt/receipt");
    return isStoreAppValue_;
}

bool PLAppInfo::isRunning() const {
    // The probe is copied under probeMutex and called after the lock is released, so a slow probe
    // does not hold up setProcessProbeForTesting.
    ProcessProbe probe;
    {
        std::lock_guard lock(probeMutex);
        probe = processProbe();
    }
    const fs::path bundle(bundlePath_);
    return !(probe ? probe(bundle) : platform::RunningApplications::processesRunningFrom(bundle)).empty();
}

void PLAppInfo::setProcessProbeForTesting(ProcessProbe probe) {
    std::lock_guard lock(probeMutex);
    processProbe() = std::move(probe);
}

std::shared_ptr<PLAppAssociatedFiles> PLAppInfo::associatedFiles() {
    std::lock_guard lock(mutex_);
    // The search object gets a weak pointer back, so it does not keep the record alive;
    // weak_from_this needs shared ownership, which initWithPath provides.
    if (!associatedFiles_) associatedFiles_ = std::make_shared<PLAppAssociatedFiles>(weak_from_this());
    return associatedFiles_;
}

void PLAppInfo::searchAssociateFiles() {
    addGroups(associatedFiles()->searchAssociateFiles());
    calculateAppTotalSize();
}

void PLAppInfo::calculateAppTotalSize() {
    std::weak_ptr<PLAppInfo> weak = weak_from_this();
    // Runs on the main queue; the weak pointer lets a record released in the meantime be skipped.
    platform::dispatch::mainQueue()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::uint64_t total = 0;
        // Each group keeps its own sum once that sum is non-zero.
        for (const auto& group : self->fileGroups()) total += group->totalSize();
        {
            std::lock_guard lock(self->mutex_);
            self->totalSize_ = total;
        }
        self->isLoaded_ = true;
        self->didChange(kIsLoaded);
    });
}

PLAppInfo::GroupList PLAppInfo::fileGroups() const {
    std::lock_guard lock(mutex_);
    GroupList list;
    for (const auto& entry : groups_) list.push_back(entry.first);
    return list;
}

void PLAppInfo::addGroups(const GroupList& groups) {
    for (const auto& group : groups) addGroup(group);
}

void PLAppInfo::addGroup(const std::shared_ptr<PLAppFileGroup>& group) {
    if (!group) return;
    // The observer captures this and is removed in removeGroup or the destructor; activeTrigger_
    // mutes it while setSelectFlag pushes flags down.
    const auto token = group->addObserver(PLAppFileGroup::kSelectFlag, [this] {
        if (!activeTrigger_) updateAppSelectedStatus();
    });
    std::lock_guard lock(mutex_);
    groups_.emplace_back(group, token);
}

void PLAppInfo::removeGroup(const std::shared_ptr<PLAppFileGroup>& group) {
    std::vector<Observable::Token> tokens;
    {
        std::lock_guard lock(mutex_);
        for (auto it = groups_.begin(); it != groups_.end();) {
            if (it->first == group) {
                tokens.push_back(it->second);
                it = groups_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Detached after the lock is released, one token per matching entry, so a group added twice is
    // fully removed.
    for (auto token : tokens) group->removeObserver(token);
}

void PLAppInfo::addBinaryFile(const std::shared_ptr<PLAppFileAttr>& file) {
    if (!file) return;
    std::shared_ptr<PLAppFileGroup> binary;
    for (const auto& group : fileGroups())
        if (group->appFileGroupType() == 0) {
            binary = group;
            break;
        }
    // Type 0 is the binary group; it is made and observed on first use.
    if (!binary) {
        binary = PLAppFileGroup::fileGroupWithType(0);
        addGroup(binary);
    }
    const std::string path = file->path();
    // A file whose path is already in the group is ignored, so repeated adds of one path keep a
    // single entry.
    for (const auto& present : binary->files())
        if (present->path() == path) return;
    binary->addFile(file);
}

void PLAppInfo::setSelectFlag(std::int64_t flag) {
    selectFlag_ = flag;
    // The callback runs on every call, also when the flag is unchanged.
    if (selectFlagChanged_) selectFlagChanged_(flag);
    const auto groups = fileGroups();
    auto push = [&](std::int64_t from, std::int64_t to, bool equal) {
        auto chosen = [&](const auto& group) { return (group->selectFlag() == from) == equal; };
        if (std::none_of(groups.begin(), groups.end(), chosen)) return;
        // While this is set, the groups' announcements do not call updateAppSelectedStatus, so a
        // push is not sent back up again.
        activeTrigger_ = true;
        for (const auto& group : groups)
            if (chosen(group)) group->setSelectFlag(to);
        activeTrigger_ = false;
    };
    // 0 clears every group not at 0, mixed ones included; 1 selects only groups at 0; 2 pushes
    // nothing down.
    if (flag == 0) push(0, 0, false);
    // Groups in the mixed state stay mixed.
    if (flag == 1) push(0, 1, true);
}

void PLAppInfo::updateAppSelectedStatus() {
    const auto groups = fileGroups();
    const auto cleared = static_cast<std::size_t>(
        std::count_if(groups.begin(), groups.end(), [](const auto& group) { return group->selectFlag() == 0; }));
    // Only groups at 0 count as cleared, so groups {1, 2} give 1 and {0, 2} give 2; a record with
    // no groups gives 0.
    setSelectFlag(cleared == groups.size() ? 0 : cleared == 0 ? 1 : 2);
}

void PLAppInfo::consoleLog() {
    std::string text = displayName() + " " + bundleID() + " " + bundleName() + " " +
                       NSStringExtension::pl_stringFromDiskSize(static_cast<double>(totalSize().value_or(0)));
    for (const auto& group : fileGroups()) text += "\n" + group->description();
    PLLog::info(text);
}
