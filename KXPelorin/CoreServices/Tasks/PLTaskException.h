#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Tasks/PLTaskInterfaces.h"
#include "Platform/Error.h"

class PLFileInterface;

// What a failed run finishes with; the code that raises it fills in the failed files and the
// error after construction. Shared by reference (std::shared_ptr), never thrown.
class PLTaskException {
public:
    using FileList = std::vector<std::shared_ptr<PLFileInterface>>;

    PLTaskException(PLTaskErrorCode code, std::string description);

    PLTaskErrorCode code() const { return code_; }
    const std::string& desc() const { return desc_; }

    const std::optional<FileList>& failedFiles() const { return failedFiles_; }
    void setFailedFiles(std::optional<FileList> files) { failedFiles_ = std::move(files); }

    const std::optional<platform::Error>& error() const { return error_; }
    void setError(std::optional<platform::Error> error) { error_ = std::move(error); }

private:
    const PLTaskErrorCode code_;
    const std::string desc_;
    std::optional<FileList> failedFiles_;
    std::optional<platform::Error> error_;
};
