/*
 * Builds a Flatpak application record from an installation's on-disk layout. read resolves the
 * bundle's current link to an arch and branch and requires an active deploy. It then gathers the
 * other installed refs, the desktop entry's names and icon, the metainfo version, the last use and
 * the remote holding the current ref. The helpers report failures through error codes and return
 * empty values rather than throwing. newestRelease runs expat over AppStream XML, passing each
 * release element found under releases to a ReleaseScan.
 */
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakApp.h"

#include <expat.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <utility>

#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakInstances.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLKeyFile.h"
#include "PLLib/Extension/NSFileManagerExtension.h"
#include "PLLib/Utility/Localize.h"
#include "Platform/DesktopEntry.h"
#include "Platform/Layout.h"
#include "Platform/RemoteMounts.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable file gives empty text, in which newestRelease finds no release.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// "x86_64/stable" of the current link.
std::optional<std::pair<std::string, std::string>> currentArchAndBranch(const fs::path& bundle) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(bundle / "current", ec);
    if (ec) return std::nullopt;
    auto it = target.begin();
    if (it == target.end()) return std::nullopt;
    const std::string arch = it->string();
    if (++it == target.end()) return std::nullopt;
    const std::string branch = it->string();
    // Exactly two non-empty elements, neither "..", are accepted; an absolute target has the root
    // as its first element and so fails the count.
    if (++it != target.end() || arch.empty() || branch.empty() || arch == ".." || branch == "..") return std::nullopt;
    return std::make_pair(arch, branch);
}

bool hasActiveDeploy(const fs::path& branchFolder) {
    std::error_code ec;
    // is_directory follows links, so an "active" link to a folder counts.
    return fs::is_directory(branchFolder / "active", ec);
}

// The exported icon: the scalable one, else the largest size.
fs::path exportedIcon(const fs::path& deploy, const std::string& name) {
    const fs::path hicolor = deploy / "export/share/icons/hicolor";
    std::error_code ec;
    fs::path best;
    int bestSize = -1;
    for (fs::directory_iterator it(hicolor, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string size = it->path().filename().string();
        // "scalable" ranks 1048576, above any numeric size; "48x48" reads as 48 through atoi, and
        // a non-numeric name ranks 0.
        const int rank = size == "scalable" ? 1 << 20 : std::atoi(size.c_str());
        for (const char* extension : {".svg", ".png"}) {
            const fs::path candidate = it->path() / "apps" / (name + extension);
            std::error_code exists;
            // The comparison is strict, so within one size folder the .svg, tried first, beats the
            // .png, and between equal ranks the folder iterated first stays.
            if (rank > bestSize && fs::is_regular_file(candidate, exists)) {
                best = candidate;
                bestSize = rank;
            }
        }
    }
    return best;
}

std::optional<std::string> metainfoVersion(const fs::path& deploy, const std::string& id) {
    const fs::path share = deploy / "files/share";
    // The first existing file in this order decides; if it holds no release, the later names are
    // not tried.
    for (const fs::path& candidate : {share / "metainfo" / (id + ".metainfo.xml"), share / "metainfo" / (id + ".appdata.xml"),
                                      share / "appdata" / (id + ".appdata.xml"), share / "appdata" / (id + ".metainfo.xml")}) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return PLFlatpakApp::newestRelease(readText(candidate));
    }
    return std::nullopt;
}

// Seconds since 1970 of an AppStream date: "YYYY-MM-DD", optionally with "THH:MM:SS".
std::optional<double> parseDate(const std::string& text) {
    std::tm parts{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const int read = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    // A date alone reads 3 fields and gives midnight UTC through timegm; a partial time (4 or 5
    // fields) is ignored.
    if (read < 3) return std::nullopt;
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    if (read == 6) {
        parts.tm_hour = hour;
        parts.tm_min = minute;
        parts.tm_sec = second;
    }
    return static_cast<double>(::timegm(&parts));
}

struct ReleaseScan {
    std::vector<std::string> path;  // open elements
    std::optional<std::string> best;
    std::optional<double> bestDate;
    bool any = false;

    void release(const char** attributes) {
        std::optional<std::string> version;
        std::optional<double> date;
        // expat passes attributes as a null-terminated array of name, value pairs.
        for (std::size_t i = 0; attributes[i]; i += 2) {
            const std::string name = attributes[i], value = attributes[i + 1];
            if (name == "version") version = value;
            else if (name == "timestamp") {
                char* end = nullptr;
                const double seconds = std::strtod(value.c_str(), &end);
                // Only a fully numeric value is taken ("12abc" is rejected); because a date is
                // read only while none is set, a valid timestamp wins whichever order the
                // attributes come in.
                if (end && *end == '\0' && !value.empty()) date = seconds;
            } else if (name == "date" && !date) {
                date = parseDate(value);
            }
        }
        if (!version || version->empty()) return;
        // A dated release beats an undated one; among equals the first listed stays.
        const bool better = !any || (date && (!bestDate || *date > *bestDate));
        if (better) {
            best = version;
            bestDate = date;
        }
        any = true;
    }
};

}  // namespace

PLFlatpakApp::PLFlatpakApp(fs::path bundle, Installation installation, Ref current)
    : PLFileObject(bundle.string()),
      installation_(installation),
      installationFolder_(bundle.parent_path().parent_path()),
      currentRef_(std::move(current)) {}

std::shared_ptr<PLFlatpakApp> PLFlatpakApp::read(const fs::path& base, Installation installation, const std::string& id,
                                                 const PLKeyFile& repoConfig) {
    const fs::path bundle = base / "app" / id;
    const auto current = currentArchAndBranch(bundle);
    // Without a current link or its active folder there is no application.
    if (!current || !hasActiveDeploy(bundle / current->first / current->second)) return nullptr;
    std::error_code ec;
    // canonical resolves the "active" link to the real deploy folder; if that fails, there is no
    // application.
    const fs::path deploy = fs::canonical(bundle / current->first / current->second / "active", ec);
    if (ec) return nullptr;

    std::shared_ptr<PLFlatpakApp> app(new PLFlatpakApp(bundle, installation, Ref{id, current->first, current->second}));
    app->activeDeploy_ = deploy;
    app->setBundleId(id);
    // The current ref goes in first, and the sort below starts at begin()+1, so it stays first.
    app->installedRefs_.push_back(app->currentRef_);
    for (fs::directory_iterator arch(bundle, ec), end; !ec && arch != end; arch.increment(ec)) {
        // The default-constructed end iterator also serves the inner loop, since both iterators
        // have the same type.
        if (arch->path().filename() == "current" || !isFolder(arch->path())) continue;
        std::error_code inner;
        // An error inside one arch folder ends only that arch's loop, and the refs already found
        // are kept.
        for (fs::directory_iterator branch(arch->path(), inner); !inner && branch != end; branch.increment(inner)) {
            Ref ref{id, arch->path().filename().string(), branch->path().filename().string()};
            if (ref == app->currentRef_ || !hasActiveDeploy(branch->path())) continue;
            app->installedRefs_.push_back(std::move(ref));
        }
    }
    // Sorted by full ref, so "app/<id>/aarch64/stable" comes before "app/<id>/x86_64/beta".
    std::sort(app->installedRefs_.begin() + 1, app->installedRefs_.end(),
              [](const Ref& a, const Ref& b) { return a.full() < b.full(); });

    std::string iconName = id;
    if (auto entry = platform::DesktopEntry::read(deploy / "export/share/applications" / (id + ".desktop"))) {
        app->name_ = entry->string("Name").value_or(std::string());
        app->chineseName_ = entry->localeString("Name", "zh_CN").value_or(std::string());
        // Only a bare icon name is used for the lookup; an empty value or one containing a slash
        // falls back to the id.
        if (auto icon = entry->string("Icon"); icon && !icon->empty() && icon->find('/') == std::string::npos)
            iconName = *icon;
    }
    app->icon_.file = exportedIcon(deploy, iconName);
    app->icon_.themeName = "application-x-executable";
    app->version_ = metainfoVersion(deploy, id);
    app->setLastUsedDate(lastUseOf(id));

    // The remote whose refs hold the current branch.
    const fs::path remotes = base / "repo/refs/remotes";
    for (fs::directory_iterator remote(remotes, ec), end; !ec && remote != end; remote.increment(ec)) {
        std::error_code exists;
        // A remote counts when its refs folder holds a file at the current ref's full path; the
        // first such remote wins.
        if (!fs::is_regular_file(remote->path() / app->currentRef_.full(), exists)) continue;
        Origin origin;
        origin.remote = remote->path().filename().string();
        // The group name carries the remote's name in double quotes, as in the key file's group
        // syntax.
        const std::string group = "remote \"" + origin.remote + "\"";
        origin.url = repoConfig.string(group, "url").value_or(std::string());
        origin.title = repoConfig.string(group, "xa.title").value_or(std::string());
        origin.noEnumerate = repoConfig.boolean(group, "xa.noenumerate");
        app->origin_ = std::move(origin);
        break;
    }
    return app;
}

std::string PLFlatpakApp::originTitle() const {
    if (!origin_) return {};
    return origin_->title.empty() ? origin_->remote : origin_->title;
}

std::string PLFlatpakApp::displayName() const {
    // Any interface language starting with "zh" selects the zh_CN name when one exists.
    if (!chineseName_.empty() && Localize::languageForLookup().rfind("zh", 0) == 0) return chineseName_;
    return name_.empty() ? identifier() : name_;
}

PLFileIcon PLFlatpakApp::fileIcon() const { return icon_; }

std::uint64_t PLFlatpakApp::fileSize() const {
    // Zero counts as not yet measured, so an empty or unmeasurable deploy is measured again on
    // each call.
    if (deploySize_ == 0) deploySize_ = NSFileManagerExtension::pl_fileSizeAtPath(activeDeploy_.string());
    return deploySize_;
}

std::string PLFlatpakApp::version() const { return version_.value_or("0.0"); }

bool PLFlatpakApp::isStoreApp() const { return origin_ && !origin_->url.empty() && !origin_->noEnumerate; }

bool PLFlatpakApp::isRunning() const { return PLFlatpakInstances::isRunning(identifier()); }

fs::path PLFlatpakApp::dataFolder(const std::string& id) {
    return platform::Layout::derive(platform::Layout::realHome(), fs::path(".var/app") / id);
}

std::optional<platform::Date> PLFlatpakApp::lastUseOf(const std::string& id) {
    std::optional<double> newest;
    auto consider = [&newest](const fs::path& path) {
        struct stat st {};
        // lstat reads a link's own time rather than its target's; entries that cannot be read are
        // skipped.
        if (::lstat(path.c_str(), &st) != 0) return;
        const double when = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
        if (!newest || when > *newest) newest = when;
    };
    const fs::path folder = dataFolder(id);
    if (folder.empty() || !isFolder(folder)) return std::nullopt;
    // Another machine's mount point is judged by its name alone: never looked at nor entered.
    const auto remote = platform::RemoteMounts::below(folder);
    std::error_code ec;
    // Folders that cannot be read are skipped; any other error ends the walk and keeps the newest
    // time seen so far.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (remote.passes(it->path())) {
            // Recursion is switched off before continuing, or the iterator would still descend
            // into the mount point.
            it.disable_recursion_pending();
            continue;
        }
        consider(it->path());
        // Depth 0 is a child of the folder: grandchildren are looked at, nothing deeper.
        if (it.depth() >= 1) it.disable_recursion_pending();
    }
    if (!newest) return std::nullopt;
    return platform::Date{*newest};
}

std::optional<std::string> PLFlatpakApp::newestRelease(const std::string& xml) {
    ReleaseScan scan;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return std::nullopt;
    XML_SetUserData(parser, &scan);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto* s = static_cast<ReleaseScan*>(data);
            // The path holds the open elements, so its back is the parent; the check runs before
            // the push so that it sees that parent and not the release itself.
            if (std::string(name) == "release" && !s->path.empty() && s->path.back() == "releases") s->release(attributes);
            s->path.emplace_back(name);
        },
        [](void* data, const XML_Char*) {
            auto* s = static_cast<ReleaseScan*>(data);
            if (!s->path.empty()) s->path.pop_back();
        });
    // A malformed document keeps what was read before the fault.
    XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    XML_ParserFree(parser);
    return scan.best;
}
