#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Error.h"
#include "Platform/FileManager.h"

class PLLargeFileScanningResultEntry;
class PLLargeFileScanningTask;

// The large-file engine behind the page: scans a folder, holds the results, removes the ticked
// files for good, retries failed ones through the task core's removal handler and tidies the list
// afterwards. Long work runs on the global utility queue; every callback comes from there (or from
// the handler's thread) and the page moves to the main thread itself. One scan at a time.
class bigFileOperationManager : public std::enable_shared_from_this<bigFileOperationManager> {
public:
    using Entry = std::shared_ptr<PLLargeFileScanningResultEntry>;
    using EntryList = std::vector<Entry>;
    // Path, 1-based index and total of one progress step.
    using ProgressCallback = std::function<void(const std::string& path, std::uint64_t index, std::uint64_t total)>;
    // Hands absolute paths to the task core's "remove_files" handler (as the user, then one
    // elevation for what the user may not remove); `done` runs once when the handler has ended.
    // False when the handler could not be started (then `done` never runs).
    using FileRemover = std::function<bool(const std::vector<std::string>& paths, std::function<void()> done)>;
    // One outcome per path in order (none: removed), or an empty list when the handler answered for
    // no path.
    using ItemOutcomes = std::vector<std::optional<platform::Error>>;
    // The same handler given the scan's record of each path: it opens the path from the folder the
    // scan started at, removes only a regular file that is still that file, never a folder, and
    // answers each path.
    using ScannedFileRemover = std::function<bool(const std::vector<std::string>& paths,
                                                  const std::vector<platform::removal::Record>& records,
                                                  std::function<void(ItemOutcomes)> done)>;

    static std::shared_ptr<bigFileOperationManager> sharedManager();
    static void releaseManager();
    // Makes `manager` the shared one (a page's tests give it their own remover).
    static void setSharedManager(std::shared_ptr<bigFileOperationManager> manager);
    static bool sharedInstanceExists();
    // A separate manager; a null remover uses the task core's handler.
    static std::shared_ptr<bigFileOperationManager> create(FileRemover remover = nullptr);
    static std::shared_ptr<bigFileOperationManager> create(ScannedFileRemover remover);
    // The adapters to the task core's handler.
    static bool removeFilesThroughScript(const std::vector<std::string>& paths, std::function<void()> done);
    static bool removeScannedFilesThroughScript(const std::vector<std::string>& paths,
                                                const std::vector<platform::removal::Record>& records,
                                                std::function<void(ItemOutcomes)> done);

    bigFileOperationManager(const bigFileOperationManager&) = delete;
    bigFileOperationManager& operator=(const bigFileOperationManager&) = delete;

    void setScanComplete(std::function<void()> callback);
    void setScanProgress(ProgressCallback callback);
    // The user refused access to the folder.
    void setScanCancel(std::function<void()> callback);
    // The scan could not run (target missing or unreadable): a failure, not an empty result.
    void setScanFailed(std::function<void(const platform::Error&)> callback);
    void setCleanComplete(std::function<void()> callback);
    void setCleanProgress(ProgressCallback callback);

    std::string scanPath() const;
    void setScanPath(std::string path);
    bool scanBigFile();
    // True when the scan was started; false, with nothing called, while another scan runs.
    bool scanBigFileByPath(const std::string& path);

    // The scan task's live result list, in its order.
    EntryList dataArray() const;
    bool isScanNoResult() const;
    // Why the last scan could not run; none after a scan that ran.
    std::optional<platform::Error> scanError() const;
    // Folders the last scan could not read: how many, and the first few.
    std::size_t unreadableFolderCount() const;
    std::vector<std::string> unreadableFolders() const;
    bool isPathAccessible(const std::string& path);

    bool removeBigFile();
    bool forceRemoveBigFile();
    void refreshBigFile();

    std::uint64_t selectedCount() const { return selectedCount_; }
    std::uint64_t selectedSize() const { return selectedSize_; }
    std::uint64_t cleanedCount() const { return cleanedCount_; }
    std::uint64_t cleanFailedCount() const { return cleanFailedCount_; }
    std::uint64_t cleanedSize() const { return cleanedSize_; }

    void stopScaningWork();
    void stopCleanWork();
    bool isWorking() const { return false; }

    // The working steps; they run on the background queue.
    bool removeBigFileByArray(const EntryList& entries);
    bool forceRemoveBigFileByArray(const EntryList& entries);
    void scanBigFileAsync();
    void notifyScanComplete();

private:
    explicit bigFileOperationManager(ScannedFileRemover remover);
    void scanOnQueue();
    // Clears the scanning mark before the last callback, so that callback may start a new scan.
    void endScan(const std::function<void()>& last);
    void reportProgress(const ProgressCallback& callback, const std::string& path, std::uint64_t index,
                        std::uint64_t total, std::uint64_t step, double runMicroseconds);
    ProgressCallback scanProgressCallback() const;
    ProgressCallback cleanProgressCallback() const;
    std::function<void()> scanCompleteCallback() const;
    std::function<void()> cleanCompleteCallback() const;
    std::shared_ptr<PLLargeFileScanningTask> task() const;

    ScannedFileRemover remover_;
    mutable std::mutex mutex_;  // callbacks, task, paths, unreadable folders
    std::shared_ptr<PLLargeFileScanningTask> scaner_;
    std::string scanPath_;
    std::string dstScanPath_;
    std::function<void()> scanComplete_;
    ProgressCallback scanProgress_;
    std::function<void()> scanCancel_;
    std::function<void(const platform::Error&)> scanFailed_;
    std::function<void()> cleanComplete_;
    ProgressCallback cleanProgress_;

    std::atomic<bool> isCleanStop_{false};
    std::atomic<bool> isScanStop_{false};
    std::atomic<bool> scanning_{false};
    std::atomic<std::uint64_t> selectedCount_{0};
    std::atomic<std::uint64_t> selectedSize_{0};
    std::atomic<std::uint64_t> cleanedCount_{0};
    std::atomic<std::uint64_t> cleanFailedCount_{0};
    std::atomic<std::uint64_t> cleanedSize_{0};
};
