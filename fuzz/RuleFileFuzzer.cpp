// libFuzzer target for the readers of the rule files in the bundle's Rules folder. The first
// byte chooses the file; the rest is its content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzScratch.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanerFilter.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanerRule.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicateFileTask.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppRelatedFilesTask.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Bundle.h"

namespace {

fuzzing::Scratch& scratch() {
    static fuzzing::Scratch folder;
    return folder;
}

const char* const kFiles[] = {"PLCleanerRule", "cleanerConfig", "PLDuplicateFileTask", "PLAppRelatedFilesTask"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A rejected file is reported to the log: a private home keeps it out of the real one.
    ::setenv("HOME", scratch().root().c_str(), 1);
    for (const char* name : {"XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) ::unsetenv(name);
    std::filesystem::create_directories(scratch().root() / "Fuzz.app/Contents/Resources/Rules");
    platform::Bundle::setMainForTesting(scratch().root() / "Fuzz.app");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t which = data[0] % std::size(kFiles);
    const auto rules = std::filesystem::path("Fuzz.app/Contents/Resources/Rules");
    for (const char* name : kFiles) std::filesystem::remove(scratch().root() / rules / (std::string(name) + ".json"));
    scratch().write(rules / (std::string(kFiles[which]) + ".json"), data + 1, size - 1);
    switch (which) {
        case 0: {
            PLCleanerRule rule;
            (void)rule.logExcludeList();
            break;
        }
        case 1:
            (void)PLCleanerFilter().groups();
            break;
        case 2: {
            auto task = std::make_shared<PLDuplicateFileTask>();
            (void)task->config();
            break;
        }
        default:
            // Read once per process: later inputs reach only what uses it.
            for (auto type : {PLRelatedFileType::preference, PLRelatedFileType::applicationSupport, PLRelatedFileType::logs,
                              PLRelatedFileType::others})
                (void)PLAppRelatedFilesTask::extraPaths(type, {"org.example.App", "Example"});
            break;
    }
    // The report's line is written on the log's own thread; waiting for it here frees what the
    // input allocated within the input, so libFuzzer does not run a whole leak check after each one.
    PLLog::flush();
    return 0;
}
