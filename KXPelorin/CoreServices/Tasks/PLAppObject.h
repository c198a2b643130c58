#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "Platform/Value.h"

namespace platform {
class Bundle;
}

// A file object for an application bundle (".app"), with the facts of its information
// dictionary. A mobile application (a "Wrapper" folder inside) keeps them in WrappedBundle/.
class PLAppObject : public PLFileObject, public PLAppInterface {
public:
    explicit PLAppObject(std::string filePath);

    // Null when no bundle can be made there.
    virtual std::shared_ptr<const platform::Bundle> bundle() const;

    // Empty when the information dictionary holds none.
    std::string bundleID() const override;
    // "CFBundleName", else the file name before its first ".".
    std::string bundleName() const override;
    // Decided once from the short version and the bundle version; "0.0" when neither has a number.
    std::string version() const override;
    // Looked up at every call.
    bool isStoreApp() const override;
    bool isMobileApp() const override;
    // Whether an application with bundleID runs now: one of our programs owning its identifier
    // on the session bus, or another application whose desktop entry is named after it.
    bool isRunning() const override;

    // The version number both texts agree on, or the more telling one.
    static std::string determineVersion(const std::optional<std::string>& shortVersion,
                                        const std::optional<std::string>& bundleVersion);

private:
    const std::string* infoText(const std::string& key) const;

    std::optional<platform::Dict> infoDic_;
    mutable std::string version_;
};
