#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "KXPelorin/CoreServices/CloudConfig/PLMainConfig.h"
#include "KXPelorin/CoreServices/CloudConfig/PLUpdateConfig.h"
#include "KXPelorin/Utils/Tools/PLNetworkUtil.h"

// Fetches the main and the update configuration from the cloud-configuration service (settings
// CLOUD_URL, CLOUD_SERVICE_ID, CLOUD_SALT, CLOUD_FILLER_PERIOD; an empty address turns it off)
// and keeps the newest model of each kind in memory. Nothing is stored on disk.
// Thread-safe.
class PLCloudConfig {
public:
    enum class ConfigType : std::int64_t { main = 0, update = 1, other = 2 };
    // Nothing for a raw value outside 0 to 2.
    static std::optional<ConfigType> configTypeFromRaw(std::int64_t raw);

    // Models are shared read-only once handed out.
    using Model = std::variant<std::shared_ptr<const PLMainConfig>, std::shared_ptr<const PLUpdateConfig>>;
    // (requested type, success, the model when one was built); runs on a global queue.
    using Completion = std::function<void(ConfigType, bool, std::optional<Model>)>;
    using ConfigMap = std::map<ConfigType, Model>;

    // How a form is posted, and where the machine identifier comes from. The shared client uses
    // PLNetworkUtil::post and PLAppEventTrack::mid; tests hand in their own.
    using Transport =
        std::function<void(const std::string& url, const PLNetworkUtil::Parameters& form, PLNetworkUtil::Completion)>;
    using MachineIdentifier = std::function<std::string()>;

    static PLCloudConfig& sharedInstance();

    // An "https://" address with a host part, any case of the scheme. Whatever can lead to an
    // installation (the update service and the package) is fetched only from such an address.
    static bool isHttpsAddress(const std::string& url);

    PLCloudConfig(Transport transport, MachineIdentifier machineIdentifier);
    PLCloudConfig(const PLCloudConfig&) = delete;
    PLCloudConfig& operator=(const PLCloudConfig&) = delete;

    // The entry under `main`, when there is one.
    std::shared_ptr<const PLMainConfig> mainConfig() const;
    ConfigMap configMap() const;
    void setConfigMap(ConfigMap map);
    // There is no local copy to read.
    void readLocal() {}

    // Sends one signed request and returns at once. The completion, when given, runs exactly
    // once, on a global queue, never on the main queue.
    void request(ConfigType type = ConfigType::main, Completion completion = {});

private:
    struct State;

    // The params text of the request: nonce, queries and a fresh timestamp, as sorted compact JSON.
    std::string getData(std::int64_t nonce, ConfigType type) const;

    Transport transport_;
    MachineIdentifier machineIdentifier_;
    std::shared_ptr<State> state_;
};
