/*
 * Holds a failed run's code and description, its failed files and, optionally, per-file errors
 * indexed by file-object address.
 */
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"

#include <utility>

PLTaskException::PLTaskException(PLTaskErrorCode code, std::string description)
    : code_(code), desc_(std::move(description)) {}

void PLTaskException::setFailedFiles(std::optional<FileList> files) {
    failedFiles_ = std::move(files);
    // Old per-file errors are dropped so that errorForFile cannot answer for a list that no longer
    // matches.
    failures_.clear();
    failureIndex_.clear();
}

void PLTaskException::setFailures(std::vector<FailedFile> failures) {
    FileList files;
    files.reserve(failures.size());
    failureIndex_.clear();
    for (std::size_t i = 0; i < failures.size(); ++i) {
        files.push_back(failures[i].file);
        // Keyed by pointer, so only the same object matches; for a repeated pointer, emplace keeps
        // the first index.
        failureIndex_.emplace(failures[i].file.get(), i);
    }
    failedFiles_ = std::move(files);
    failures_ = std::move(failures);
}

std::optional<platform::Error> PLTaskException::errorForFile(const PLFileInterface* file) const {
    const auto found = failureIndex_.find(file);
    if (found == failureIndex_.end()) return std::nullopt;
    return failures_[found->second].error;
}
