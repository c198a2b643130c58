/*
 * Models one discovered application: its files sorted into typed groups, a three-state selection
 * summed up from those groups, and the search for related files. A model must come from create,
 * because addFiles takes weak_from_this and the task gets a weak pointer to the model. The search
 * runs on a loading thread through getRelatedFiles, and its finish reaches loadResults through
 * TaskListener. loadResults builds a new group list off the main thread and hands it, with the
 * total size, to the main queue. Selection runs down from model to groups to files, and back up
 * through the callbacks that addFiles installs.
 */
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"

#include <algorithm>
#include <utility>

#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskInterfaces.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakApp.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleFile.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppRelatedFilesTask.h"
#include "PLLib/Extension/NSBundleExtension.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Dispatch.h"

namespace dispatch = platform::dispatch;

// Forwards the search's finish to the model without keeping it alive: the model owns the task.
class PLAUModel::TaskListener : public PLTaskListener {
public:
    explicit TaskListener(std::weak_ptr<PLAUModel> model) : model_(std::move(model)) {}
    void taskReady(PLTaskAction&) override {}
    void taskStart(PLTaskAction&) override {}
    // Runs whatever the exception, so a failed search still goes through loadResults.
    void taskFinished(PLTaskAction&, const std::shared_ptr<PLTaskException>&) override {
        if (auto model = model_.lock()) model->loadResults();
    }

private:
    std::weak_ptr<PLAUModel> model_;
};

std::shared_ptr<PLAUModel> PLAUModel::create(std::shared_ptr<PLFileObject> file) {
    std::shared_ptr<PLAUModel> model(new PLAUModel(std::move(file)));
    // Done here, after the shared_ptr exists: in the constructor weak_from_this would be empty,
    // and the callbacks of the application's own file and binary group could never reach the
    // model.
    model->addRelatedFile(model->file_, PLRelatedFileType::binary);
    model->task_ = std::make_shared<PLAppRelatedFilesTask>();
    model->task_->setAccessOnlyIgnoreAuth(true);
    model->task_->setSearchApp(std::weak_ptr<const PLAppInterface>(model));
    // The listener holds the model only weakly, as the model owns the task the listener is added
    // to.
    model->listener_ = std::make_shared<TaskListener>(model);
    model->task_->addListener(model->listener_);
    return model;
}

PLAUModel::PLAUModel(std::shared_ptr<PLFileObject> file) : file_(std::move(file)) {
    // The facts come from the bundle object when discovery made one, else from the bundle on disk.
    app_ = std::dynamic_pointer_cast<const PLAppInterface>(file_);
    if (!app_) app_ = std::make_shared<PLAppBundleFile>(file_->filePath());
    file_->setBundleVersion(app_->version());
}

PLAUModel::~PLAUModel() = default;

void PLAUModel::setIsHlight(bool highlighted) {
    isHlight_ = highlighted;
    didChange(kIsHlight);
}

void PLAUModel::setTotalSize(std::uint64_t size) {
    // Equal sizes are not announced, whereas isHlight and isLoaded notify on every write.
    if (size == totalSize_) return;
    totalSize_ = size;
    didChange(kTotalSize);
}

void PLAUModel::setIsLoaded(bool loaded) {
    isLoaded_ = loaded;
    didChange(kIsLoaded);
}

void PLAUModel::setSelectFlag(std::int64_t flag) {
    selectFlag_ = flag;
    if (selectStateChanged_) {
        auto callback = selectStateChanged_;
        // Unlike a group, the model calls its callback before changing its children, and does so
        // for any flag, 2 included.
        callback(flag);
    }
    if (flag != 0 && flag != 1) return;
    GroupList changing;
    for (const auto& group : fileGroups_)
        if (flag == 1 ? group->selectFlag() == 0 : group->selectFlag() != 0) changing.push_back(group);
    if (changing.empty()) return;
    // Each group's write fires its callback into selectStateUpdate, and changeAll_ makes those
    // calls return, so the model's flag is not rewritten from half-done groups.
    changeAll_ = true;
    for (const auto& group : changing) group->setSelectFlag(flag);
    changeAll_ = false;
    // A group may keep files only the user's own tick selects: the application is then partly chosen.
    if (flag == 1 && std::any_of(fileGroups_.begin(), fileGroups_.end(), [](const auto& g) { return g->selectFlag() != 1; }))
        selectStateUpdate();
}

void PLAUModel::selectStateUpdate() {
    if (changeAll_) return;
    const auto at = [this](std::int64_t flag) {
        return std::all_of(fileGroups_.begin(), fileGroups_.end(), [flag](const auto& g) { return g->selectFlag() == flag; });
    };
    // With no groups, all_of on an empty list is true for 0, so the flag becomes 0, the opposite
    // of an empty group.
    setSelectFlag(at(0) ? 0 : at(1) ? 1 : 2);
}

void PLAUModel::addFiles(GroupList& groups, const FileList& files, PLRelatedFileType type) {
    // Works on any list, not only fileGroups_, so loadResults can fill a copy off the main thread.
    // A group of the type is reused; otherwise one is made and appended.
    auto found = std::find_if(groups.begin(), groups.end(), [type](const auto& g) { return g->groupType() == type; });
    std::shared_ptr<PLAUFileGroup> group;
    if (found != groups.end()) {
        group = *found;
    } else {
        group = std::make_shared<PLAUFileGroup>(type);
        std::weak_ptr<PLAUModel> weak = weak_from_this();
        group->setSelectStateChanged([weak] {
            if (auto model = weak.lock()) model->selectStateUpdate();
        });
        groups.push_back(group);
    }
    // The list is copied, extended and set back, since files() gives only a const reference.
    auto list = group->files();
    list.insert(list.end(), files.begin(), files.end());
    group->setFiles(std::move(list));
    std::weak_ptr<PLAUModel> weak = weak_from_this();
    // Each file's callback looks its group up by type when it fires, so after loadResults swaps
    // fileGroups_ it reaches the group shown then. It holds the model only weakly.
    for (const auto& file : files)
        file->setSelectStateChanged([weak, type] {
            if (auto model = weak.lock())
                if (auto owner = model->group(type)) owner->selectStateUpdate();
        });
}

void PLAUModel::addRelatedFile(const std::shared_ptr<PLFileObject>& file, PLRelatedFileType type) {
    addFiles(fileGroups_, {file}, type);
}

void PLAUModel::addRelatedFiles(const FileList& files, PLRelatedFileType type) { addFiles(fileGroups_, files, type); }

void PLAUModel::removeGroup(const std::shared_ptr<PLAUFileGroup>& group) {
    if (!group) return;
    const auto type = group->groupType();
    // Drops every group of that type, not just the given object.
    fileGroups_.erase(std::remove_if(fileGroups_.begin(), fileGroups_.end(),
                                     [type](const auto& each) { return each->groupType() == type; }),
                      fileGroups_.end());
}

void PLAUModel::removeFile(const std::shared_ptr<PLFileObject>& file, const std::shared_ptr<PLAUFileGroup>& group) {
    if (!file || !group) return;
    const std::string path = file->filePath();
    auto list = group->files();
    // Matches by path, so every entry with the same path goes, whichever object it is.
    list.erase(std::remove_if(list.begin(), list.end(), [&path](const auto& each) { return each->filePath() == path; }),
               list.end());
    group->setFiles(std::move(list));
}

std::shared_ptr<PLAUFileGroup> PLAUModel::group(PLRelatedFileType type) const {
    for (const auto& group : fileGroups_)
        if (group->groupType() == type) return group;
    return nullptr;
}

std::shared_ptr<const platform::Bundle> PLAUModel::bundle() const {
    if (flatpakApp()) return nullptr;
    // A mobile application's bundle is looked up in its WrappedBundle subfolder, and a Flatpak
    // application gets none.
    return NSBundleExtension::safeCreateBundle(file_->filePath() + (isMobileApp() ? "/WrappedBundle" : ""));
}

std::string PLAUModel::bundleID() const { return app_->bundleID(); }
std::string PLAUModel::bundleName() const { return app_->bundleName(); }
std::string PLAUModel::displayName() const { return file_->displayName(); }
std::string PLAUModel::version() const { return app_->version(); }
bool PLAUModel::isStoreApp() const { return app_->isStoreApp(); }
bool PLAUModel::isMobileApp() const { return app_->isMobileApp(); }
bool PLAUModel::isRunning() const { return app_->isRunning(); }

std::optional<platform::Date> PLAUModel::lastUsedDate() const {
    if (auto used = file_->lastUsedDate()) return used;
    // A Flatpak application whose data folder was never written was never used.
    if (flatpakApp()) return std::nullopt;
    return file_->modificationDate();
}

std::optional<platform::Date> PLAUModel::installDate() const { return file_->creationDate(); }

std::shared_ptr<const PLFlatpakApp> PLAUModel::flatpakApp() const {
    return std::dynamic_pointer_cast<const PLFlatpakApp>(file_);
}

std::string PLAUModel::storeName() const {
    const auto flatpak = flatpakApp();
    return flatpak ? flatpak->originTitle() : std::string();
}

void PLAUModel::getRelatedFiles(std::shared_ptr<PLFolderListings> listings) {
    // The shared listings are attached only for this search and detached once startTask returns.
    task_->setListings(std::move(listings));
    task_->startTask();
    task_->setListings(nullptr);
}

void PLAUModel::loadResults() {
    // Built here, on the loading thread, away from the groups the main thread shows.
    GroupList groups = fileGroups_;
    std::vector<std::pair<std::shared_ptr<PLAUFileGroup>, FileList>> appended;
    std::weak_ptr<PLAUModel> weak = weak_from_this();
    for (const auto& [key, list] : task_->results()) {
        const auto type = PLRelatedFileTypeFromRaw(key);
        if (!type || list.empty()) continue;
        FileList files;
        for (const auto& item : list)
            if (auto file = std::dynamic_pointer_cast<PLFileObject>(item)) files.push_back(std::move(file));
        // A single item that is not a file object drops the whole list of that key.
        if (files.size() != list.size()) continue;
        auto existing = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g->groupType() == *type; });
        // Only a group already in fileGroups_ is deferred. A group made earlier in this loop is
        // not shown yet, so it is filled here.
        if (existing != groups.end() && std::find(fileGroups_.begin(), fileGroups_.end(), *existing) != fileGroups_.end()) {
            // A group the main thread already shows gets its files there.
            appended.emplace_back(*existing, std::move(files));
            continue;
        }
        addFiles(groups, files, *type);
    }

    const std::string home = PLFilePaths::shared().userHome().string();
    const bool accessing = PLFilePermission::beginAccessingPathUrl(home);
    std::uint64_t total = 0;
    // The total counts every file of every group, the application itself included, plus the
    // deferred files. For example, a 200 MB application with 10 MB of further binaries deferred
    // and 5 MB of new logs gives 215 MB.
    for (const auto& group : groups)
        for (const auto& file : group->files()) total += file->fileSize();
    for (const auto& [group, files] : appended)
        for (const auto& file : files) total += file->fileSize();
    if (accessing) PLFilePermission::endAccessingPathUrl(home);

    dispatch::mainQueue()->async([weak, groups = std::move(groups), appended = std::move(appended), total] {
        auto model = weak.lock();
        // If the model was released meanwhile, the results are dropped.
        if (!model) return;
        for (const auto& [group, files] : appended) {
            GroupList only{group};
            // A one-group list makes addFiles find the shown group instead of making one, and sets
            // the new files' callbacks.
            model->addFiles(only, files, group->groupType());
        }
        model->fileGroups_ = groups;
        // Written directly, without didChange(kTotalSize), so observers see the new size only
        // through the isLoaded change.
        model->totalSize_ = total;
        model->setIsLoaded(true);
    });
}
