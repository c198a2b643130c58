#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "PLAuthScopeObjct.h"

// What a task offers to have its folders authorised before it runs.
class PLTaskAuth {
public:
    virtual ~PLTaskAuth() = default;

    // Fresh scopes on every call; asked once per run, in the App Store edition only.
    virtual std::vector<std::shared_ptr<PLAuthScopeObjct>> authDirPaths() = 0;
    // True when the user must be asked for the folder.
    virtual bool shouldAuthDirByUser(const std::filesystem::path& url) = 0;
    virtual void authDirCancelByUser(const std::shared_ptr<PLAuthScopeObjct>& scope) = 0;
    virtual void authDirSucess(const std::shared_ptr<PLAuthScopeObjct>& scope) = 0;
};
