#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

// The chunk-hashing scanner's progress in percent with a status text. Every change calls the
// registered callbacks, in order, on the changing thread, after the values are stored and with
// the values' lock released; one change and its callbacks finish before the next change begins.
class PLDuplicatedFileScanningProgress {
public:
    using Callback = std::function<void(PLDuplicatedFileScanningProgress& progress)>;

    PLDuplicatedFileScanningProgress() = default;
    PLDuplicatedFileScanningProgress(const PLDuplicatedFileScanningProgress&) = delete;
    PLDuplicatedFileScanningProgress& operator=(const PLDuplicatedFileScanningProgress&) = delete;

    // Returns the callbacks registered so far, this one included.
    std::vector<Callback> registerCallback(Callback callback);
    std::vector<Callback> callbacks() const;

    double progress() const;
    double oldProgress() const;
    std::string progressText() const;

    void setProgress(double progress, const std::string& text);
    // Empties the text too.
    void setProgress(double progress);

private:
    mutable std::shared_mutex lock_;
    double oldProgress_ = 0;
    double progress_ = 0;
    std::string progressText_;
    mutable std::mutex callbacksMutex_;
    std::vector<Callback> callbacks_;
    // Serialises the changes with their callbacks.
    std::mutex changeMutex_;
};
