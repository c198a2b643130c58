#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KXPelorin/CoreServices/Permission/PLTaskAuth.h"
#include "KXPelorin/CoreServices/Tasks/PLBaseTask.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLRelatedFileType.h"

class PLAppInterface;
class PLFileInterface;
class PLFileObject;
class PLFlatpakApp;
class PLFolderListings;

// Finds one application's files outside its bundle: items named after its keywords in a fixed
// table of folders (each to its own depth), plus the extra paths the bundle resource
// "PLAppRelatedFilesTask.json" lists for it. A Flatpak application has exactly its data folder
// and its autostart entry, found by identifier. Runs wholly on the thread that starts it.
class PLAppRelatedFilesTask : public PLBaseTask, public PLTaskAuth {
public:
    using FileList = std::vector<std::shared_ptr<PLFileInterface>>;
    using ObjectList = std::vector<std::shared_ptr<PLFileObject>>;
    // Group raw value → its files; after a run keys 1 to 4, each possibly empty.
    using Results = std::map<std::int64_t, FileList>;
    // application key → group raw value as text → paths
    using Config = std::map<std::string, std::map<std::string, std::vector<std::string>>>;
    using ConfigFile = std::map<std::string, Config>;

    PLAppRelatedFilesTask() = default;

    const Results& results() const { return results_; }
    bool accessOnlyIgnoreAuth() const { return accessOnlyIgnoreAuth_; }
    void setAccessOnlyIgnoreAuth(bool ignore) { accessOnlyIgnoreAuth_ = ignore; }
    // Held weakly: the application owns its task.
    std::shared_ptr<const PLAppInterface> searchApp() const { return searchApp_.lock(); }
    void setSearchApp(std::weak_ptr<const PLAppInterface> app) { searchApp_ = std::move(app); }

    // PLTaskAuth: the user's home folder, optional.
    std::vector<std::shared_ptr<PLAuthScopeObjct>> authDirPaths() override;
    bool shouldAuthDirByUser(const std::filesystem::path& url) override;
    void authDirCancelByUser(const std::shared_ptr<PLAuthScopeObjct>& scope) override;
    void authDirSucess(const std::shared_ptr<PLAuthScopeObjct>& scope) override;

    // Without a search application the task stays ready.
    void startTask() override;

    // The identifier without "com" and "net" parts, the name, and the name without blanks:
    // in this order, without repeats or empty texts.
    static std::vector<std::string> searchRelatedFilesKeywords(const PLAppInterface& app);
    ObjectList searchRelatedFiles(PLRelatedFileType type, const std::vector<std::string>& keywords) const;
    ObjectList searchRelatedFiles(const std::vector<std::filesystem::path>& scopes,
                                  const std::vector<std::string>& keywords, int searchDepth) const;
    std::set<std::filesystem::path> searchFile(const std::filesystem::path& path, const std::vector<std::string>& keywords,
                                               int searchDepth) const;
    std::set<std::filesystem::path> searchSpecialDirectory(const std::filesystem::path& child,
                                                           const std::vector<std::string>& keywords) const;
    // A keyword begins a word of the name, ignoring case, and is followed by the end of the name
    // or by something that is not an ASCII letter or digit.
    static bool compareFile(const std::filesystem::path& filePath, const std::vector<std::string>& keywords);

    // The folders of a group for each depth; folders of empty locations are left out.
    static std::vector<std::pair<int, std::vector<std::filesystem::path>>> searchPathsForType(PLRelatedFileType type);
    // The extra paths of the resource for the first dotted keyword and a group, as they exist.
    static std::vector<std::string> extraPaths(PLRelatedFileType type, const std::vector<std::string>& keywords);
    // The parsed resource; empty (and tried again next time) when missing or malformed.
    static ConfigFile config();

    // Listings shared with the other searches of a load (null: each run reads for itself).
    void setListings(std::shared_ptr<PLFolderListings> listings) { listings_ = std::move(listings); }

private:
    struct KeywordSet;
    // `folder` with its links already resolved.
    std::set<std::filesystem::path> searchFolder(const std::filesystem::path& folder, const KeywordSet& keywords,
                                                 int searchDepth, PLFolderListings& listings) const;
    std::set<std::filesystem::path> vendorEntries(const std::filesystem::path& child, const KeywordSet& keywords,
                                                  PLFolderListings& listings) const;
    std::shared_ptr<PLFolderListings> listings() const;
    Results flatpakResults(const PLFlatpakApp& app) const;

    Results results_;
    bool accessOnlyIgnoreAuth_ = false;
    std::weak_ptr<const PLAppInterface> searchApp_;
    std::shared_ptr<PLFolderListings> listings_;
};
