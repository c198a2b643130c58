/*
 * Holds the update offer read from the service's "attributes" object, and can keep a copy of it in
 * the user defaults under eight fixed keys, read that copy back and remove it. Text fields go
 * through PLConfigText, and the description and picture lists are split at "||". The download
 * address defaults to the DOWNLOAD_URL setting followed by a fixed package path. An offer counts
 * as installable only when its digest is well formed.
 */
#include "KXPelorin/CoreServices/CloudConfig/PLUpdateConfig.h"

#include <algorithm>
#include <memory>

#include "KXPelorin/CoreServices/CloudConfig/PLConfigText.h"
#include "Platform/Settings.h"
#include "Platform/UserDefaults.h"

namespace {

constexpr const char* kForceUpdateKey = "Update_ForceUpdate";
constexpr const char* kEnableKey = "Update_Enable";
constexpr const char* kVersionKey = "Update_Version";
constexpr const char* kUpdateVersionKey = "Update_UpdateVersion";
constexpr const char* kDescKey = "Update_Desc";
constexpr const char* kDownloadUrlKey = "Update_DownloadUrl";
constexpr const char* kPicturesKey = "Update_Pictures";
// Kept so that a forced update offered again from the defaults can still be verified.
constexpr const char* kDownloadMd5Key = "Update_DownloadMd5";

// Appended to DOWNLOAD_URL after the trailing slashes of that setting are removed.
constexpr const char* kPackagePath = "/mac_orbwell/Orbwell_sid+h_mac.pkg";

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement is never scanned again; a
    // backslash followed by n, between two letters, becomes a three-character text.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string lowercased(std::string text) {
    // Only ASCII A to Z change; every other byte, including those of multi-byte characters, passes
    // through unchanged.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return text;
}

platform::Array textArray(const std::vector<std::string>& texts) {
    return platform::Array(texts.begin(), texts.end());
}

// Nothing unless every item is a text.
std::optional<std::vector<std::string>> textsOf(const platform::Value& value) {
    auto array = value.get<platform::Array>();
    if (!array) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(array->size());
    for (const auto& item : *array) {
        auto text = item.get<std::string>();
        if (!text) return std::nullopt;
        texts.push_back(*text);
    }
    return texts;
}

}  // namespace

// The default description is a single line, and the default address follows DOWNLOAD_URL.
PLUpdateConfig::PLUpdateConfig()
    : desc_{"已知问题修复，提升您的使用体验"}, downloadUrl_(defaultDownloadUrl()) {}

std::string PLUpdateConfig::defaultDownloadUrl() {
    std::string host = platform::Settings::string("DOWNLOAD_URL");
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host.empty() ? std::string() : host + kPackagePath;
}

bool PLUpdateConfig::isInstallable() const {
    // Exactly 32 characters of 0-9 and a-f. The JSON value is lowercased on reading, so upper-case
    // hex from the service passes, while 31 characters or any other letter fail.
    return downloadMd5_.size() == 32 && std::all_of(downloadMd5_.begin(), downloadMd5_.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool PLUpdateConfig::readFromJson(const platform::Dict& json) {
    auto attributes = PLConfigText::object(json, "attributes");
    // Without "attributes" nothing is read and the result is false; with it the result is true
    // whatever its keys hold.
    if (!attributes) return false;
    readFromAttributes(*attributes);
    return true;
}

void PLUpdateConfig::readFromAttributes(const platform::Dict& json) {
    if (auto text = PLConfigText::text(json, "enable")) enable_ = PLConfigText::flag(*text);
    if (auto text = PLConfigText::text(json, "version")) version_ = *text;
    if (auto text = PLConfigText::text(json, "updateversion")) updateVersion_ = *text;
    if (auto text = PLConfigText::text(json, "forceupdate")) forceUpdate_ = PLConfigText::flag(*text);
    // A popinterval that does not parse keeps the previous value.
    if (auto text = PLConfigText::text(json, "popinterval"))
        if (auto value = PLConfigText::integer(*text)) popInterval_ = *value;
    if (auto text = PLConfigText::text(json, "des"))
        desc_ = PLConfigText::split(replaceAll(replaceAll(*text, "\\n", "\n"), "\\t", "\t"));
    if (auto text = PLConfigText::text(json, "downloadurl")) downloadUrl_ = *text;
    if (auto text = PLConfigText::text(json, "downloadmd5")) downloadMd5_ = lowercased(*text);
    if (auto text = PLConfigText::text(json, "pictures")) pictures_ = PLConfigText::split(*text);
}

// Writes eight keys. popInterval_ is not among them, so a later read from the defaults keeps its
// current value.
void PLUpdateConfig::saveForceInfoToUserDefaults() const {
    auto defaults = platform::UserDefaults::standard();
    defaults->set(kForceUpdateKey, forceUpdate_);
    defaults->set(kEnableKey, enable_);
    defaults->set(kVersionKey, version_);
    defaults->set(kUpdateVersionKey, updateVersion_);
    defaults->set(kDescKey, textArray(desc_));
    defaults->set(kDownloadUrlKey, downloadUrl_);
    defaults->set(kPicturesKey, textArray(pictures_));
    defaults->set(kDownloadMd5Key, downloadMd5_);
}

bool PLUpdateConfig::readFroceInfoFromUserDefaults() {
    auto defaults = platform::UserDefaults::standard();

    auto forceUpdate = defaults->object(kForceUpdateKey);
    if (!forceUpdate.is<bool>()) return false;
    forceUpdate_ = *forceUpdate.get<bool>();
    auto enable = defaults->object(kEnableKey);
    if (!enable.is<bool>()) return false;
    enable_ = *enable.get<bool>();
    auto version = defaults->object(kVersionKey);
    if (!version.is<std::string>()) return false;
    version_ = *version.get<std::string>();
    auto updateVersion = defaults->object(kUpdateVersionKey);
    if (!updateVersion.is<std::string>()) return false;
    updateVersion_ = *updateVersion.get<std::string>();

    // The remaining four are optional: a list with any non-text item, or a value of the wrong
    // type, leaves the current field as it is, and the stored digest is taken as saved, without
    // lowercasing.
    if (auto desc = textsOf(defaults->object(kDescKey))) desc_ = std::move(*desc);
    if (auto url = defaults->object(kDownloadUrlKey); url.is<std::string>()) downloadUrl_ = *url.get<std::string>();
    if (auto pictures = textsOf(defaults->object(kPicturesKey))) pictures_ = std::move(*pictures);
    if (auto md5 = defaults->object(kDownloadMd5Key); md5.is<std::string>()) downloadMd5_ = *md5.get<std::string>();
    return true;
}

void PLUpdateConfig::removeForceInfoFromUserDefaults() const {
    auto defaults = platform::UserDefaults::standard();
    // The same eight keys that saveForceInfoToUserDefaults writes.
    for (const char* key : {kForceUpdateKey, kEnableKey, kVersionKey, kUpdateVersionKey, kDescKey, kDownloadUrlKey,
                            kPicturesKey, kDownloadMd5Key})
        defaults->remove(key);
}
