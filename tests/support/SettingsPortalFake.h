#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace kxptest {

// The desktop portal's settings on the test's session bus: answers Read for
// "org.freedesktop.appearance" "color-scheme" with the scheme it holds (none: an error, as for a
// key the portal does not know) and announces changes with SettingChanged.
class SettingsPortalFake {
public:
    explicit SettingsPortalFake(std::optional<std::uint32_t> colorScheme);
    ~SettingsPortalFake();
    SettingsPortalFake(const SettingsPortalFake&) = delete;
    SettingsPortalFake& operator=(const SettingsPortalFake&) = delete;

    void changeColorScheme(std::uint32_t colorScheme);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kxptest
