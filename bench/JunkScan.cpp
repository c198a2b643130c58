// kxp-bench-junkscan: runs the whole junk scan once, as the junk page runs it (home scope, the
// linux layout, every scanner), over HOME and the XDG folders of its environment as they are,
// and prints every offered item as "group<TAB>selected (0 or 1)<TAB>absolute path", one a line.
// The places a scanner could not read go to stderr as "unreadable<TAB>group<TAB>path<TAB>error".
// Exits 0, or 1 when the scan did not finish. Nothing is removed or created, except the log
// lines any of our programs writes into its own log folder.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanupTask.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroupType.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"

namespace {

constexpr int kUsage = 64;
constexpr auto kLimit = std::chrono::minutes(10);

const char* groupName(std::uint64_t key) {
    switch (static_cast<PLJunkGroupType>(key)) {
    case PLJunkGroupType::cache: return "cache";
    case PLJunkGroupType::logs: return "logs";
    case PLJunkGroupType::dmg: return "dmg";
    case PLJunkGroupType::browser: return "browser";
    case PLJunkGroupType::trash: return "trash";
    case PLJunkGroupType::xcode: return "xcode";
    case PLJunkGroupType::mail: return "mail";
    }
    return "other";
}

class Finish : public PLTaskListener {
public:
    void taskReady(PLTaskAction&) override {}
    void taskStart(PLTaskAction&) override {}
    void taskFinished(PLTaskAction&, const std::shared_ptr<PLTaskException>&) override { finished = true; }
    bool finished = false;
};

void appendLine(std::string& out, const char* group, bool selected, const std::string& path) {
    out += group;
    out += selected ? "\t1\t" : "\t0\t";
    out += path;
    out += '\n';
}

}  // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: kxp-bench-junkscan (HOME and XDG_* say where)\n");
        return kUsage;
    }
    // The scan's own console lines go to stderr: stdout carries only the items.
    std::fflush(stdout);
    const int itemsOut = ::dup(STDOUT_FILENO);
    FILE* items = itemsOut < 0 ? nullptr : ::fdopen(itemsOut, "w");
    if (!items || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("kxp-bench-junkscan: stdout");
        return 1;
    }
    ::setenv("KXP_SETTING_LAYOUT", "linux", 1);
    // The rule file and the identifiers come from the application's bundle of this build.
    platform::Bundle::setMainForTesting(KXP_JUNKSCAN_BUNDLE);
    auto driver = platform::dispatch::mainLoopDriver();
    PLMacroDefines::setIsAppStoreVersion(false);

    int status = 0;
    {
        auto task = std::make_shared<PLCleanupTask>();
        auto finish = std::make_shared<Finish>();
        task->addListener(finish);
        task->setScannType(PLFilePathType::home);
        task->setPath(task->scopes().front().resolved().string());
        task->startTask();
        if (!driver->runUntil([&] { return finish->finished; }, kLimit)) {
            std::fprintf(stderr, "kxp-bench-junkscan: the scan did not finish\n");
            status = 1;
        } else {
            std::string out;
            for (const auto& [key, items] : task->results()) {
                const char* group = groupName(key);
                for (const auto& item : items) {
                    if (auto category = std::dynamic_pointer_cast<PLCategoryItem>(item)) {
                        for (const auto& sub : category->subItems()) appendLine(out, group, sub->selected(), sub->path());
                    } else {
                        appendLine(out, group, item->selected(), item->path());
                    }
                }
            }
            std::fwrite(out.data(), 1, out.size(), items);
            if (std::fflush(items) != 0) status = 1;
            for (const auto& [key, places] : task->unreadablePlaces()) {
                for (const auto& place : places) {
                    std::fprintf(stderr, "unreadable\t%s\t%s\t%s\n", groupName(key), place.path.c_str(),
                                 place.error.description().c_str());
                }
            }
        }
        task.reset();
        // The task and its scanners are released on the main queue.
        driver->runUntil([] { return false; }, std::chrono::milliseconds(10));
    }
    std::fclose(items);
    PLLog::flush();
    platform::dispatch::shutdown();
    return status;
}
