/*
 * Finds application bundles with metadata queries over the home folder or the applications folder,
 * and turns each result into a PLAppInfo record filled from the query item. Results from system
 * identifiers, the program's own identifier, listed helper identifiers, build folders, the user
 * Library and the trash are filtered out. Every query runs on one operation queue, made lazily
 * under mutex_, and the asynchronous loaders hand their lists to the main queue. The merging
 * loader reads both places under file permission, groups records by a key taken from the bundle
 * identifier, attaches each bundle as a binary file and sorts by a pinyin key. Related-file
 * searches run as one batch operation, which is kept so that cancelTask can stop it.
 */
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppInfoLoadTask.h"

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppFileAttr.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppFileBatchOperation.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppInfo.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ScanFolders.h"

namespace dispatch = platform::dispatch;
namespace fs = std::filesystem;

namespace {

// The predicate matches content types that begin with this, so only application bundles are
// returned.
constexpr const char* kApplicationBundle = "com.apple.application-bundle";

// rfind starting at position 0 can only match at the start, so this is a prefix test; an empty
// prefix always matches.
bool beginsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Lowers ASCII byte by byte; each byte is cast to unsigned char so that bytes above 127 never
// reach tolower as negative values.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

PLAppInfoLoadTask::~PLAppInfoLoadTask() = default;

// The queue is created on first use under mutex_, so threads calling this for the first time at
// once share a single queue. The shown code only assigns queryQueue_ while it is null, so the
// returned reference stays valid.
dispatch::OperationQueue& PLAppInfoLoadTask::queryQueue() {
    std::lock_guard lock(mutex_);
    if (!queryQueue_) queryQueue_ = std::make_shared<dispatch::OperationQueue>();
    return *queryQueue_;
}

// Splits on dots, for example "com.example.App" becomes com, example, App and gives "example.App",
// while "org.x.y" gives nullopt. A plain "com" gives an empty key rather than nullopt. An empty
// text yields no parts and also gives nullopt.
std::optional<std::string> PLAppInfoLoadTask::bundleIdKeyWord(const std::string& bundleId) {
    std::vector<std::string> parts;
    std::istringstream in(bundleId);
    for (std::string part; std::getline(in, part, '.');) parts.push_back(part);
    if (parts.empty() || (parts[0] != "com" && parts[0] != "net")) return std::nullopt;
    std::string key;
    for (std::size_t i = 1; i < parts.size(); ++i) key += (i > 1 ? "." : "") + parts[i];
    return key;
}

// Returns true to keep the bundle. Identifiers starting with "com.apple" are decided at once: only
// the three listed prefixes are kept and every other one is dropped.
bool PLAppInfoLoadTask::filteredQueryResultsForItem(const std::string& identifier, const std::string& path) {
    if (beginsWith(identifier, "com.apple"))
        return beginsWith(identifier, "com.apple.iWork.Keynote") || beginsWith(identifier, "com.apple.iWork.Numbers") ||
               beginsWith(identifier, "com.apple.dt.Xcode");
    const std::string own = PLMacroDefines::mainBundleIdentifer();
    // The test is skipped when either text is empty, because an empty prefix would match every
    // identifier.
    if (!own.empty() && !identifier.empty() && beginsWith(identifier, own)) return false;
    for (const char* denied : {"com.codeweavers.CrossOverHelper", "com.vmware.proxyApp",
                               "com.parallels.ApplicationGroupBridge", "com.parallels.winapp"})
        if (beginsWith(identifier, denied)) return false;
    // Only the "/build/" test ignores letter case; the other folder test is case-sensitive.
    if (path.find("/Applications (Parallels)/") != std::string::npos ||
        lowered(path).find("/build/") != std::string::npos)
        return false;
    auto& paths = PLFilePaths::shared();
    return !platform::ScanFolders::isAtOrInside(path, paths.userLibraryURL()) &&
           !platform::ScanFolders::isAtOrInside(path, paths.systemTrash());
}

// Runs one query synchronously on the calling thread and blocks until gathering has finished. Each
// result becomes a record only if the filter, when one is given, keeps it.
PLAppInfoLoadTask::AppList PLAppInfoLoadTask::loadAppListForSearchScopes(
    const std::vector<platform::MetadataSearchScope>& scopes, const Filter& filter) {
    platform::MetadataQuery query;
    platform::MetadataPredicate predicate;
    predicate.contentTypePrefixes = {kApplicationBundle};
    query.setPredicate(predicate);
    query.setSortDescriptors({{platform::MetadataSortDescriptor::Key::displayName, true}});
    query.setSearchScopes(scopes);
    query.setExcludedFolders({});
    {
        std::lock_guard lock(mutex_);
        if (!queryQueue_) queryQueue_ = std::make_shared<dispatch::OperationQueue>();
        query.setOperationQueue(queryQueue_);
    }
    auto& center = platform::NotificationCenter::defaultCenter();
    // When gathering ends, the observer stops the query, and that is what lets waitUntilStopped
    // return. It holds the local query by reference, so it must be removed before this function
    // returns.
    const auto token = center.addObserver(
        platform::MetadataQuery::didFinishGatheringNotification,
        [&query](const platform::Notification&) {
            query.disableUpdates();
            query.stopQuery();
        },
        &query);
    // Only the first scope is logged and checked. The query starts only when there is at least one
    // scope and the first one resolves to a non-empty path.
    const std::string first = scopes.empty() ? std::string() : scopes.front().resolved().string();
    query.stopQuery();
    const bool started = !scopes.empty() && !scopes.front().resolved().empty() && query.startQuery();
    PLLog::debug("legacy application query in " + first + (started ? "" : ": not started"));
    AppList apps;
    if (started) {
        // Stands for the run-loop polling: the gathering's end stops the query.
        query.waitUntilStopped();
        PLLog::debug("legacy application query stopped in " + first);
        for (const auto& item : query.results()) {
            auto app = PLAppInfo::initWithPath(item.path.string());
            // The filter runs before any field is set from the item, so it can only read what the
            // record works out for itself, such as the identifier from its Info.plist.
            if (filter && !filter(item, *app)) continue;
            std::string name = item.displayName;
            // A display name such as "Foo.app" becomes "Foo"; "Foo.bar" stays as it is.
            if (fs::path(name).extension() == ".app") name = fs::path(name).stem().string();
            app->setDisplayName(name);
            app->setIcon(PLFileObject(item.path.string()).fileIcon());
            // An item with no last-used date takes its content creation date instead.
            app->setLastUsedDate(item.lastUsedDate ? item.lastUsedDate : item.contentCreationDate);
            app->setInstallDate(item.contentCreationDate);
            app->setBundleSize(item.fsSize);
            apps.push_back(std::move(app));
        }
    }
    center.removeObserver(token);
    query.stopQuery();
    return apps;
}

// When home is true, the user-home scope is used and folder is ignored.
PLAppInfoLoadTask::AppList PLAppInfoLoadTask::loadInScope(const fs::path& folder, bool home) {
    const auto scope = home ? platform::MetadataSearchScope::userHome() : platform::MetadataSearchScope::inFolder(folder);
    return loadAppListForSearchScopes({scope}, [](const platform::MetadataItem& item, PLAppInfo& app) {
        return filteredQueryResultsForItem(app.bundleID(), item.path.string());
    });
}

PLAppInfoLoadTask::AppList PLAppInfoLoadTask::loadAppListFromUserHomeDir() {
    const fs::path home = PLFilePaths::shared().userHome();
    // Access is ended only when beginning it succeeded, which keeps begin and end paired.
    const bool accessing = PLFilePermission::beginAccessingPathUrl(home);
    auto apps = loadInScope(home, true);
    if (accessing) PLFilePermission::endAccessingPathUrl(home);
    return apps;
}

PLAppInfoLoadTask::AppList PLAppInfoLoadTask::loadAppListFromApplicationsDir() {
    const fs::path applications = PLFilePaths::shared().applicationsURL();
    const bool accessing = PLFilePermission::beginAccessingPathUrl(applications);
    auto apps = loadInScope(applications, false);
    if (accessing) PLFilePermission::endAccessingPathUrl(applications);
    return apps;
}

void PLAppInfoLoadTask::loadAsync(bool home, ListCompletion completion) {
    // shared_from_this requires the task to be owned by a shared_ptr. The captured self keeps the
    // task alive until the operation has run.
    auto self = shared_from_this();
    queryQueue().addOperation([self, home, completion = std::move(completion)] {
        auto apps = home ? self->loadAppListFromUserHomeDir() : self->loadAppListFromApplicationsDir();
        if (completion)
            dispatch::mainQueue()->async([completion, apps = std::move(apps)]() mutable { completion(std::move(apps)); });
    });
}

void PLAppInfoLoadTask::loadAppListFromUserHomeDir(ListCompletion completion) { loadAsync(true, std::move(completion)); }

void PLAppInfoLoadTask::loadAppListFromApplicationsDir(ListCompletion completion) {
    loadAsync(false, std::move(completion));
}

// Each key is the display name after pinyin transformation, compared with a root-locale collator
// that uses numeric collation, so "App 9" sorts before "App 10". If no collator can be made,
// UnicodeString's code-unit order is used instead. The records are moved into keyed, so apps is
// cleared and refilled in sorted order.
void PLAppInfoLoadTask::sortByDisplayName(AppList& apps) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && collator) collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    std::vector<std::pair<icu::UnicodeString, std::shared_ptr<PLAppInfo>>> keyed;
    for (auto& app : apps)
        keyed.emplace_back(icu::UnicodeString::fromUTF8(NSStringExtension::pl_transformChineseToPinyin(app->displayName())),
                           std::move(app));
    std::stable_sort(keyed.begin(), keyed.end(), [&collator](const auto& a, const auto& b) {
        if (!collator) return static_cast<bool>(a.first < b.first);
        UErrorCode error = U_ZERO_ERROR;
        // A comparison error is not checked; the result is used as returned.
        return collator->compare(a.first, b.first, error) == UCOL_LESS;
    });
    apps.clear();
    for (auto& [key, app] : keyed) apps.push_back(std::move(app));
}

void PLAppInfoLoadTask::loadAppListShouldMergeSameApp(bool merge, std::function<void()> permissionCancel,
                                                      ListCompletion done) {
    auto self = shared_from_this();
    queryQueue().addOperation([self, merge, permissionCancel = std::move(permissionCancel), done = std::move(done)] {
        auto& paths = PLFilePaths::shared();
        AppList found;
        auto append = [&found](AppList more) { found.insert(found.end(), more.begin(), more.end()); };
        const fs::path home = paths.userHome();
        // A refused home folder is ignored and loading goes on with the applications folder. Both
        // handlers capture locals by reference, so they must run before accessPath returns.
        PLFilePermission::accessPath(home.string(), false, [&](const fs::path&) { append(self->loadInScope(home, true)); },
                                     [] {});
        bool cancelled = false;
        const fs::path applications = paths.applicationsURL();
        PLFilePermission::accessPath(
            applications.string(), false, [&](const fs::path&) { append(self->loadInScope(applications, false)); },
            [&] {
                cancelled = true;
                if (permissionCancel) permissionCancel();
            });
        // After a refusal, done is never called.
        if (cancelled) return;

        AppList result;
        std::vector<std::pair<std::string, std::shared_ptr<PLAppInfo>>> firsts;
        for (const auto& app : found) {
            // The key is the identifier keyword, or the bundle name when there is none. For
            // example, "com.a.App" and "net.a.App" both give "a.App" and so fall together.
            const std::string key = bundleIdKeyWord(app->bundleID()).value_or(app->bundleName());
            auto file = std::make_shared<PLAppFileAttr>(app->bundlePath());
            file->setIcon(PLFileObject(app->bundlePath()).fileIcon());
            // An unknown bundle size is recorded as 0.
            file->setSize(app->bundleSize().value_or(0));
            file->setBinaryVersion(app->version());
            auto first = std::find_if(firsts.begin(), firsts.end(), [&key](const auto& entry) { return entry.first == key; });
            // The first record seen for a key is kept along with its own bundle file. With merge,
            // later records only add their bundle file to that first record and are left out of
            // the result. Without merge, every record is kept.
            if (first == firsts.end()) {
                firsts.emplace_back(key, app);
            } else if (merge) {
                first->second->addBinaryFile(file);
                continue;
            }
            app->addBinaryFile(file);
            result.push_back(app);
        }
        sortByDisplayName(result);
        if (done) dispatch::mainQueue()->async([done, result = std::move(result)]() mutable { done(std::move(result)); });
    });
}

void PLAppInfoLoadTask::loadAppRelatedFiles(const AppList& apps) {
    auto batch = std::make_shared<PLAppFileBatchOperation>(apps);
    {
        std::lock_guard lock(mutex_);
        // A new batch replaces the stored one, so cancelTask only reaches the batch started last.
        appsAssociateOperation_ = batch;
    }
    queryQueue().addOperation(batch);
}

void PLAppInfoLoadTask::cancelTask() {
    // Does nothing when no batch has been started.
    if (auto batch = appsAssociateOperation()) batch->cancel();
}

std::shared_ptr<PLAppFileBatchOperation> PLAppInfoLoadTask::appsAssociateOperation() const {
    std::lock_guard lock(mutex_);
    return appsAssociateOperation_;
}
