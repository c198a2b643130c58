#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "KXPelorin/CoreServices/Tasks/PLTaskInterfaces.h"
#include "Platform/Error.h"

class PLFileInterface;

// What a failed run finishes with; the code that raises it fills in the failed files and the
// error after construction. Shared by reference (std::shared_ptr), never thrown.
class PLTaskException {
public:
    using FileList = std::vector<std::shared_ptr<PLFileInterface>>;
    // One failed file with the error of its own removal.
    struct FailedFile {
        std::shared_ptr<PLFileInterface> file;
        platform::Error error;
    };

    PLTaskException(PLTaskErrorCode code, std::string description);

    PLTaskErrorCode code() const { return code_; }
    const std::string& desc() const { return desc_; }

    const std::optional<FileList>& failedFiles() const { return failedFiles_; }
    // Files without their errors: failures() becomes empty.
    void setFailedFiles(std::optional<FileList> files);

    // Each failed file with its own error, in the order of failedFiles (empty when the raiser
    // gave no per-file errors).
    const std::vector<FailedFile>& failures() const { return failures_; }
    // Sets failures() and failedFiles() together.
    void setFailures(std::vector<FailedFile> failures);
    // The error recorded for this very file object; nothing when it is not among failures().
    std::optional<platform::Error> errorForFile(const PLFileInterface* file) const;

    const std::optional<platform::Error>& error() const { return error_; }
    void setError(std::optional<platform::Error> error) { error_ = std::move(error); }

private:
    const PLTaskErrorCode code_;
    const std::string desc_;
    std::optional<FileList> failedFiles_;
    std::vector<FailedFile> failures_;
    std::unordered_map<const PLFileInterface*, std::size_t> failureIndex_;  // into failures_
    std::optional<platform::Error> error_;
};
