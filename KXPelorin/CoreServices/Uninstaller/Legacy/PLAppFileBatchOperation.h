#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Dispatch.h"

class PLAppInfo;

// Runs one record's related-file search. Its completion runs exactly once, also when the
// operation is cancelled before it starts.
class PLAppFileLoadOperation : public platform::dispatch::Operation {
public:
    PLAppFileLoadOperation(std::shared_ptr<PLAppInfo> appInfo, std::function<void()> completionHandler);

    const std::shared_ptr<PLAppInfo>& appInfo() const { return appInfo_; }
    void main() override;
    // Cancels; an operation that has not begun is finished here, completion included.
    void cancelWaiting();

private:
    enum State { waiting, running, withdrawn };
    void finish();

    std::shared_ptr<PLAppInfo> appInfo_;
    std::function<void()> completionHandler_;
    std::atomic<int> state_{waiting};
    std::once_flag finished_;
};

// The related-file search for a list of records, one load operation per record on a queue of
// its own. main() returns at once; the load operations go on after it.
class PLAppFileBatchOperation : public platform::dispatch::Operation,
                                public std::enable_shared_from_this<PLAppFileBatchOperation> {
public:
    using AppList = std::vector<std::shared_ptr<PLAppInfo>>;

    explicit PLAppFileBatchOperation(AppList appList);

    // The limit of the load queue from a quality-of-service value (utility 17, background 9).
    void setQueryQueueMaxConcurrentOperationCount(int qualityOfService);
    static int maxConcurrentOperationCountFor(int qualityOfService);

    void main() override;
    // Cancels the batch and every load operation; running searches finish.
    void cancel();

    platform::dispatch::OperationQueue& loadQueue() { return *loadQueue_; }
    const AppList& appList() const { return appList_; }

private:
    void _loadFileForAppInfo(const std::shared_ptr<PLAppInfo>& appInfo, std::function<void()> completions);

    std::shared_ptr<platform::dispatch::OperationQueue> loadQueue_;
    AppList appList_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<PLAppFileLoadOperation>> operations_;
};
