#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorinMenu/CoreServices/PLSceneProtocol.h"
#include "PLLib/Extension/NSBundleExtension.h"
#include "PLLib/Utility/PLFileInTrashWatcher.h"
#include "Platform/Value.h"

// Offers a deep clean when an application bundle is moved into the Trash. It keeps its own
// interval and does not wait for the shared gap, though its popups count for it. Main thread only.
class PLSceneAppInTrashed : public PLSceneProtocol {
public:
    PLSceneAppInTrashed();
    ~PLSceneAppInTrashed() override;

    std::string key() const override { return "com.orb.tray.scene.app_in_trashed"; }
    void setting() override;
    void updateCloudData() override;

    // What the Trash watcher reports.
    void handleTrashChange(FileAction action, const std::string& path);
    std::optional<platform::Date> getLastTriggerTime() const;
    // The interval test; nothing is stored.
    bool isTimeToTrigger() const;

    bool enable = false;
    std::int64_t popinterval = 7200;

    static const std::vector<std::string>& excludeList();
    // The application bundle that is or encloses the path, unless it has no identifier or is excluded.
    static NSBundleExtension::BundlePointer isReallyAppBundlePath(const std::string& path);
    static bool isExcludedBundleId(const std::string& identifier);

private:
    std::unique_ptr<PLFileInTrashWatcher> watcher_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
