/*
 * Reads an application bundle's information dictionary once, at construction, and answers the
 * bundle facts from it. The dictionary comes from Info.plist under Contents, or under
 * WrappedBundle for a mobile application, else from a bundle made at that place; failing both,
 * every lookup answers empty. The version is derived once from two dictionary texts and cached,
 * while the store, mobile and running checks look again at each call.
 */
#include "KXPelorin/CoreServices/Tasks/PLAppObject.h"

#include <utility>
#include <vector>

#include "PLLib/Extension/NSBundleExtension.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "Platform/Bundle.h"
#include "Platform/PropertyList.h"
#include "Platform/RunningApplications.h"
#include "Platform/Workspace.h"

namespace {

namespace fs = std::filesystem;

// Splits on every dot, keeping empty parts: "10.4.1" gives {"10","4","1"}, "1..2" gives
// {"1","","2"} and "" gives {""}.
std::vector<std::string> components(const std::string& version) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = version.find('.', start);
        parts.push_back(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}

bool beginsOrEndsWith(const std::string& text, const std::string& part) {
    // Whole texts are compared, not components: "11.2" ends with "1.2" and so matches it.
    return text.starts_with(part) || text.ends_with(part);
}

bool otherApplicationRuns(const std::string& identifier) {
    platform::RunningApplications applications(platform::RunningApplications::defaultOptions());
    // Refreshed here, so each call sees the programs running now.
    applications.refresh();
    // A desktop file named "a.b.c.desktop" matches the identifier "a.b.c".
    for (const auto& application : applications.runningApplications())
        if (fs::path(application->desktopFile()).stem() == identifier) return true;
    return false;
}

}  // namespace

PLAppObject::PLAppObject(std::string filePath) : PLFileObject(std::move(filePath)) {
    // The mobile check decides where Info.plist lies, so it runs before any dictionary is read.
    const std::string infoPath =
        PLFileObject::filePath() + (isMobileApp() ? "/WrappedBundle/Info.plist" : "/Contents/Info.plist");
    if (filemgr().fileExists(infoPath)) {
        // An unreadable or malformed dictionary leaves the facts absent, silently.
        if (auto plist = platform::PropertyList::readFile(infoPath); plist && plist->is<platform::Dict>())
            infoDic_ = *plist->get<platform::Dict>();
    }
    // A missing or unreadable file falls back to a bundle made at the same place.
    if (!infoDic_) {
        if (auto made = bundle(); made && made->hasInfoPlist()) infoDic_ = made->infoDictionary();
    }
}

std::shared_ptr<const platform::Bundle> PLAppObject::bundle() const {
    return NSBundleExtension::safeCreateBundle(filePath() + (isMobileApp() ? "/WrappedBundle" : ""));
}

const std::string* PLAppObject::infoText(const std::string& key) const {
    if (!infoDic_) return nullptr;
    const auto found = infoDic_->find(key);
    // Null for a missing key and for a value that is not text; the pointer lives as long as
    // infoDic_ is unchanged.
    return found == infoDic_->end() ? nullptr : found->second.get<std::string>();
}

std::string PLAppObject::bundleID() const {
    const auto* identifier = infoText("CFBundleIdentifier");
    return identifier ? *identifier : std::string();
}

std::string PLAppObject::bundleName() const {
    if (const auto* name = infoText("CFBundleName"); name && !name->empty()) return *name;
    const std::string name = fileName();
    // "My.Tool.app" gives "My"; a name without a dot is kept whole.
    return name.substr(0, name.find('.'));
}

std::string PLAppObject::version() const {
    // An empty cache means not yet decided.
    if (!version_.empty()) return version_;
    std::optional<std::string> shortVersion, bundleVersion;
    if (const auto* text = infoText("CFBundleShortVersionString")) shortVersion = *text;
    if (const auto* text = infoText("CFBundleVersion")) bundleVersion = *text;
    version_ = determineVersion(shortVersion, bundleVersion);
    return version_;
}

std::string PLAppObject::determineVersion(const std::optional<std::string>& shortVersion,
                                          const std::optional<std::string>& bundleVersion) {
    // A text counts only when pl_versionString makes a version of it.
    const auto s = shortVersion ? NSStringExtension::pl_versionString(*shortVersion) : std::nullopt;
    const auto b = bundleVersion ? NSStringExtension::pl_versionString(*bundleVersion) : std::nullopt;
    if (!s && !b) return "0.0";
    if (!b) return *s;
    if (!s) return *b;
    if (*s == *b) return *s;
    // A text that holds the other at its start or end wins: short "1.2" and bundle "1.2.3" give
    // "1.2.3".
    if (beginsOrEndsWith(*s, *b)) return *s;
    if (beginsOrEndsWith(*b, *s)) return *b;
    const auto sParts = components(*s);
    const auto bParts = components(*b);
    // At the first differing component the short version wins: "1.4" against "1.5.2" gives "1.4".
    for (std::size_t i = 0; i < sParts.size() && i < bParts.size(); ++i)
        if (sParts[i] != bParts[i]) return *s;
    return bParts.size() < sParts.size() ? *s : *b;
}

bool PLAppObject::isStoreApp() const { return filemgr().fileExists(filePath() + "/Contents/_MASReceipt/receipt"); }

bool PLAppObject::isMobileApp() const { return filemgr().fileExists(filePath() + "/Wrapper"); }

bool PLAppObject::isRunning() const {
    const std::string identifier = bundleID();
    // Without an identifier nothing can match.
    if (identifier.empty()) return false;
    return platform::Workspace::isRunning(identifier) || otherApplicationRuns(identifier);
}
