/*
 * Builds a signed request for the main or the update configuration, posts it through the injected
 * transport and hands the reply to PLCloudConfigReply. The request text is compact JSON with its
 * slashes escaped, and the token is a digest of that exact text plus a salt from settings, so the
 * text must not change after signing. A completion wrapper shared by the early-failure path and
 * the transport callback allows a single call. Models built from a reply go into a mutex-guarded
 * map that the callback keeps alive through its own shared pointer.
 */
#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfig.h"

#include <atomic>
#include <cctype>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfigReply.h"
#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Settings.h"

namespace {

constexpr const char* kProductCode = "mac_orbwell";

std::int64_t secondsNow() {
    // Truncated towards zero, as the service expects.
    return static_cast<std::int64_t>(platform::Clock::current().secondsSince1970());
}

// The service's own writer escapes every "/" in the output; a "/" can only stand inside a string.
std::string escapingSlashes(const std::string& json) {
    std::string out;
    out.reserve(json.size() + 8);
    // Example: {"path":"/QL/Mac/Update"} becomes {"path":"\/QL\/Mac\/Update"}.
    for (char c : json) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

// Calls the completion at most once, whatever the transport does.
class OnceCompletion {
public:
    explicit OnceCompletion(PLCloudConfig::Completion completion) : completion_(std::move(completion)) {}
    void operator()(PLCloudConfig::ConfigType type, bool success, std::optional<PLCloudConfig::Model> model) {
        // exchange returns the old flag, so only the first caller, on whichever thread, goes on;
        // every later call returns at once.
        if (called_.exchange(true)) return;
        if (completion_) completion_(type, success, std::move(model));
    }

private:
    PLCloudConfig::Completion completion_;
    std::atomic<bool> called_{false};
};

}  // namespace

struct PLCloudConfig::State {
    mutable std::mutex mutex;
    ConfigMap configMap;

    void store(ConfigType type, const Model& model) {
        std::lock_guard lock(mutex);
        // insert_or_assign replaces an older model of the same type, so each type holds only its
        // newest model.
        configMap.insert_or_assign(type, model);
    }
};

std::optional<PLCloudConfig::ConfigType> PLCloudConfig::configTypeFromRaw(std::int64_t raw) {
    // Example: 1 gives update, while 3 or -1 give nothing.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<ConfigType>(raw);
}

// A function-local static is initialised once, even when several threads call this at the same
// time.
PLCloudConfig& PLCloudConfig::sharedInstance() {
    // Lives until the process ends: replies may still arrive during exit.
    static PLCloudConfig* instance = new PLCloudConfig(&PLNetworkUtil::post, [] { return PLAppEventTrack::mid(); });
    return *instance;
}

PLCloudConfig::PLCloudConfig(Transport transport, MachineIdentifier machineIdentifier)
    : transport_(std::move(transport)),
      machineIdentifier_(std::move(machineIdentifier)),
      state_(std::make_shared<State>()) {}

std::shared_ptr<const PLMainConfig> PLCloudConfig::mainConfig() const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->configMap.find(ConfigType::main);
    if (it == state_->configMap.end()) return nullptr;
    // get_if yields null when the entry holds an update model instead, and the caller then gets
    // nullptr as well.
    auto model = std::get_if<std::shared_ptr<const PLMainConfig>>(&it->second);
    return model ? *model : nullptr;
}

PLCloudConfig::ConfigMap PLCloudConfig::configMap() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy taken under the lock; the models inside are shared pointers to read-only
    // objects.
    return state_->configMap;
}

void PLCloudConfig::setConfigMap(ConfigMap map) {
    std::lock_guard lock(state_->mutex);
    state_->configMap = std::move(map);
}

std::string PLCloudConfig::getData(std::int64_t nonce, ConfigType type) const {
    const std::int64_t timestamp = secondsNow();
    try {
        // Only update selects the Update path; main and other both ask for MainConfig.
        nlohmann::json query = {{"path", std::string("/QL/Mac/") + (type == ConfigType::update ? "Update" : "MainConfig")},
                                {"version", 1}};
        // nlohmann keeps object keys sorted, and dump() without an indent is compact.
        nlohmann::json params = {{"timestamp", timestamp}, {"nonce", nonce}, {"queries", nlohmann::json::array({query})}};
        // Example with nonce 42 and timestamp 43:
        // {"nonce":42,"queries":[{"path":"\/QL\/Mac\/MainConfig","version":1}],"timestamp":43}.
        return escapingSlashes(params.dump());
    } catch (const std::exception&) {
        return {};
    }
}

bool PLCloudConfig::isHttpsAddress(const std::string& url) {
    static const std::string scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return true;
}

void PLCloudConfig::request(ConfigType type, Completion completion) {
    const std::int64_t t = secondsNow();
    // A missing or empty machine identifier falls back to the product code, so the m parameter is
    // never empty.
    std::string m = machineIdentifier_ ? machineIdentifier_() : std::string();
    if (m.empty()) m = kProductCode;

    const std::string service = platform::Settings::string("CLOUD_URL");
    // The service address is used as a prefix with no separator added: with m=abc and t=42 the
    // address is CLOUD_URL followed by "m=abc&t=42&s=" and the service id.
    std::string address = service + "m=" + m + "&t=" + std::to_string(t) + "&s=" +
                          platform::Settings::string("CLOUD_SERVICE_ID");
    // The same t also serves as the nonce inside the params text.
    std::string params = getData(t, type);
    // The salt goes into the digest only: never sent, never logged.
    const std::string token = StringExtension::md5(params + platform::Settings::string("CLOUD_SALT"));
    platform::Dict form{{"format", "json"}, {"token", token}, {"params", params}};

    // Shared so that fail and the transport callback, either of which may run, end in only one
    // completion call.
    auto finish = std::make_shared<OnceCompletion>(std::move(completion));
    // Copies of address and params are captured because the lambda may run after request has
    // returned.
    auto fail = [type, finish, address, params] {
        PLLog::info("🔥 fail " + address + " " + params, __builtin_FILE(), "request(_:_:)");
        (*finish)(type, false, std::nullopt);
    };

    // No service address: the feature is off. Fail as a transport failure would, without a lookup.
    if (service.empty() || !transport_) {
        platform::dispatch::globalQueue()->async(fail);
        return;
    }
    // The update's reply names the package and its digest: anyone on the path of a plain-text
    // address could name their own.
    if (type == ConfigType::update && !isHttpsAddress(service)) {
        PLLog::error("update check refused: the update service address is not https");
        platform::dispatch::globalQueue()->async(fail);
        return;
    }

    // The callback holds state_ by shared pointer, so a reply that arrives late still has a map to
    // store into.
    transport_(address, form, [type, finish, fail, state = state_](platform::Result<platform::Dict> result) {
        if (!result.ok()) {
            fail();
            return;
        }
        PLCloudConfigReply::Outcome outcome = PLCloudConfigReply::read(type, result.value());
        // Any model that was built is stored, even when reading it reported no success, and it
        // replaces the earlier model of that type.
        if (outcome.model) state->store(type, *outcome.model);
        (*finish)(type, outcome.success, std::move(outcome.model));
    });
}
