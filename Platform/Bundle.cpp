#include "Platform/Bundle.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Platform/Diagnostics.h"
#include "Platform/Layout.h"
#include "Platform/PropertyList.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// mainMutex guards the pointer only; publishMutex keeps the container identifier in step with it.
// Neither is held while an Info.plist is read, so a diagnostic sink may ask for the main bundle.
std::mutex mainMutex;
std::mutex publishMutex;
std::shared_ptr<Bundle> mainBundle;

std::shared_ptr<Bundle> resolveRunningProgram() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        diagnose(DiagnosticLevel::error, "cannot read /proc/self/exe: " + ec.message());
        return std::make_shared<Bundle>(fs::current_path(ec));
    }
    return Bundle::forExecutable(exe);
}

// Names from callers become path components: one plain component only, never a way out of the folder.
bool isPlainComponent(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos;
}

bool isRelativeInside(const fs::path& p) {
    if (p.is_absolute()) return false;
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

// "en_US.UTF-8" → "en", "zh_CN" / "zh-Hant" → "zh-Hans"; a name that is a folder already stays.
std::string languageFolder(const std::string& language, const fs::path& localizationRoot) {
    std::error_code ec;
    if (isPlainComponent(language) && fs::is_directory(localizationRoot / language, ec)) return language;
    std::string base = language.substr(0, language.find_first_of(".@"));
    if (base.rfind("zh", 0) == 0 && (base.size() == 2 || base[2] == '_' || base[2] == '-')) return "zh-Hans";
    return base.substr(0, base.find_first_of("_-"));
}

Dict readStringsTable(const fs::path& file) {
    Dict table;
    std::ifstream in(file, std::ios::binary);
    if (!in) return table;  // a missing table is not a failure: lookups give the key
    std::stringstream text;
    text << in.rdbuf();
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        diagnose(DiagnosticLevel::error, "strings table is not a JSON object: " + file.string());
        return table;
    }
    for (const auto& [key, value] : json.items())
        if (value.is_string()) table.emplace(key, value.get<std::string>());
    return table;
}

}  // namespace

Bundle::Bundle(fs::path path) : path_(std::move(path)) {
    if (path_.empty()) return;
    fs::path plist = contentsPath() / "Info.plist";
    std::error_code ec;
    if (!fs::is_regular_file(plist, ec)) return;
    auto read = PropertyList::readFile(plist);
    if (!read) {
        diagnose(DiagnosticLevel::error, "cannot read " + plist.string() + ": " + read.error().description());
        return;
    }
    if (const Dict* dict = read->get<Dict>()) {
        info_ = *dict;
        hasInfo_ = true;
    } else {
        diagnose(DiagnosticLevel::error, plist.string() + " does not hold a dictionary");
    }
}

std::shared_ptr<Bundle> Bundle::main() {
    {
        std::lock_guard lock(mainMutex);
        if (mainBundle) return mainBundle;
    }
    // Resolution may report a bad Info.plist; a sink that asks for the main bundle again on this
    // thread gets a bundle without a location instead of recursing.
    thread_local bool resolving = false;
    if (resolving) return std::make_shared<Bundle>(fs::path{});
    resolving = true;
    auto resolved = resolveRunningProgram();
    resolving = false;

    std::lock_guard publish(publishMutex);
    {
        std::lock_guard lock(mainMutex);
        if (mainBundle) return mainBundle;
        mainBundle = resolved;
    }
    Layout::setContainerIdentifier(resolved->identifier());
    return resolved;
}

void Bundle::setMainForTesting(const fs::path& bundlePath) {
    auto replacement = bundlePath.empty() ? resolveRunningProgram() : std::make_shared<Bundle>(bundlePath);
    std::lock_guard publish(publishMutex);
    {
        std::lock_guard lock(mainMutex);
        mainBundle = replacement;
    }
    Layout::setContainerIdentifier(replacement->identifier());
}

std::shared_ptr<Bundle> Bundle::forExecutable(const fs::path& executable) {
    fs::path macos = executable.parent_path();
    fs::path contents = macos.parent_path();
    fs::path app = contents.parent_path();
    bool inBundle = macos.filename() == "MacOS" && contents.filename() == "Contents" && app.extension() == ".app";
    auto bundle = std::make_shared<Bundle>(inBundle ? app : macos);
    bundle->executable_ = executable;
    return bundle;
}

std::shared_ptr<Bundle> Bundle::at(const fs::path& bundlePath) {
    std::error_code ec;
    if (!fs::is_directory(bundlePath, ec)) return nullptr;
    return std::make_shared<Bundle>(bundlePath);
}

fs::path Bundle::contentsPath() const { return path_ / "Contents"; }
fs::path Bundle::resourcePath() const { return contentsPath() / "Resources"; }
fs::path Bundle::frameworksPath() const { return contentsPath() / "Frameworks"; }
fs::path Bundle::helpersPath() const { return contentsPath() / "Helpers"; }

fs::path Bundle::executablePath() const {
    if (!executable_.empty()) return executable_;
    std::string name = objectForInfoDictionaryKey("CFBundleExecutable").toString();
    if (isPlainComponent(name)) return contentsPath() / "MacOS" / name;
    if (path_.extension() == ".app") return contentsPath() / "MacOS" / path_.stem();
    return {};
}

bool Bundle::hasInfoPlist() const { return hasInfo_; }

std::string Bundle::identifier() const { return objectForInfoDictionaryKey("CFBundleIdentifier").toString(); }

const Dict& Bundle::infoDictionary() const { return info_; }

Value Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    auto it = info_.find(key);
    return it == info_.end() ? Value{} : it->second;
}

std::optional<fs::path> Bundle::pathForResource(const std::string& name, const std::string& extension,
                                                const std::string& subdirectory) const {
    std::string fileName = extension.empty() ? name : name + "." + extension;
    if (!isPlainComponent(fileName) || !isRelativeInside(subdirectory)) return std::nullopt;
    fs::path candidate = resourcePath() / subdirectory / fileName;
    std::error_code ec;
    if (!fs::exists(candidate, ec)) return std::nullopt;
    return candidate;
}

std::string Bundle::localizedString(const std::string& key, const std::string& table,
                                    const std::string& language) const {
    fs::path root = resourcePath() / "Localization";
    std::string folder = languageFolder(language, root);
    if (!isPlainComponent(folder) || !isPlainComponent(table)) return key;

    std::lock_guard lock(tablesMutex_);
    std::string cacheKey = folder + "/" + table;
    auto it = tables_.find(cacheKey);
    if (it == tables_.end()) it = tables_.emplace(cacheKey, readStringsTable(root / folder / (table + ".json"))).first;
    auto entry = it->second.find(key);
    return entry == it->second.end() ? key : entry->second.toString(key);
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> languages;
    std::error_code ec;
    for (fs::directory_iterator it(resourcePath() / "Localization", ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec)) languages.push_back(it->path().filename().string());
    std::sort(languages.begin(), languages.end());
    return languages;
}

}  // namespace platform
