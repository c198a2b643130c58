// kxp-bench-dupscan <folder>: runs the duplicate finder once over <folder> and prints every file
// that belongs to a group, one path a line; a duplicate folder stands for the files it holds.
// The stage times the finder logs go to stderr. Home, XDG folders and TMPDIR point into a
// scratch folder for the run, so the real home is never touched.

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicateFileTask.h"
#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "PLLib/Utility/PLLibStartup.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Error.h"

namespace {

namespace fs = std::filesystem;

// Returned when the command line does not hold exactly one folder argument.
constexpr int kUsage = 64;

// Owns a fresh folder made by mkdtemp and points the process's home, XDG and temp variables into
// it for as long as it lives; ok() tells whether the folder was made, and the destructor deletes
// it with everything in it.
class Scratch {
public:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        // With TMPDIR unset or empty the folder goes under /tmp. mkdtemp rewrites the six X's in
        // place, which is why pattern is a writable string.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kxp-dupscan-XXXXXX";
        // If mkdtemp fails, root_ stays empty: ok() is false, no variable is changed and the
        // destructor removes nothing.
        if (!::mkdtemp(pattern.data())) return;
        root_ = pattern;
        std::error_code ec;
        // Errors while making the subfolders are swallowed through ec; only the mkdtemp result
        // decides ok().
        for (const char* sub :
             {"home/.cache", "home/.config", "home/.local/share", "home/.local/state", "system", "tmp"})
            fs::create_directories(root_ / sub, ec);
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("KXP_SYSTEM_ROOT", (root_ / "system").c_str(), 1);
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root_ / "home/.cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "home/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "home/.local/share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root_ / "home/.local/state").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "tmp").c_str(), 1);
        ::unsetenv("XDG_DATA_DIRS");
        ::unsetenv("XDG_CONFIG_DIRS");
        ::unsetenv("APP_SANDBOX_CONTAINER_ID");
    }
    // Runs at the end of main, after printStages has read the logs; removal errors are ignored so
    // the destructor never throws.
    ~Scratch() {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    bool ok() const { return !root_.empty(); }
    // The finder's logs land under XDG_STATE_HOME as the constructor set it, and printStages walks
    // this folder.
    fs::path logs() const { return root_ / "home/.local/state"; }

private:
    fs::path root_;
};

// The lines of the finder's log that close a stage (they carry the elapsed milliseconds).
void printStages(const fs::path& logs) {
    std::error_code ec;
    // Walks every file below logs; an iteration error ends the walk quietly instead of failing the
    // run.
    for (fs::recursive_directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".log") continue;
        std::ifstream in(it->path());
        // Copies each line that holds the stage-end marker to stderr with a "stage:" prefix, so
        // stdout carries nothing but paths.
        for (std::string line; std::getline(in, line);)
            if (line.find("🔻") != std::string::npos) std::fprintf(stderr, "stage: %s\n", line.c_str());
    }
}

// Appends every non-empty regular file below folder, one path per line, so that a folder the
// finder reports as a duplicate is listed by the files it holds.
void appendFilesBelow(const fs::path& folder, std::string& out) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        // Uses symlink_status, so a symbolic link is skipped rather than followed into its target.
        if (ec || !fs::is_regular_file(status)) continue;
        // Leaves out empty files. An entry whose size can't be read is skipped too.
        if (it->file_size(ec) == 0 || ec) continue;
        out += it->path().string();
        out += '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kxp-bench-dupscan <folder>\n");
        return kUsage;
    }
    // Must be built before the library starts, so the finder sees the scratch home and writes its
    // logs there.
    Scratch scratch;
    if (!scratch.ok()) {
        std::perror("kxp-bench-dupscan: scratch folder");
        return 1;
    }
    auto driver = platform::dispatch::mainLoopDriver();
    pllib::startUp();

    auto task = std::make_shared<PLDuplicateFileTask>();
    task->setPath(argv[1]);
    bool done = false;
    PLDuplicateFileTask::Groups groups;
    std::optional<platform::Error> failure;
    // The callback stores the result and sets done. runNested keeps the main loop turning until
    // done is true, so the scan has finished by the time the next statements run.
    task->searchDuplicateFileOrDirs(
        [&](PLDuplicateFileTask::Groups found, std::optional<platform::Error> error) {
            groups = std::move(found);
            failure = std::move(error);
            done = true;
        });
    driver->runNested([&] { return done; });

    int status = 0;
    if (failure) {
        std::fprintf(stderr, "kxp-bench-dupscan: %s\n", failure->description().c_str());
        status = 1;
    } else {
        std::string out;
        for (const auto& group : groups) {
            for (const auto& item : group) {
                const std::string path = item->filePath();
                struct stat info {};
                // lstat, not stat, so a link to a folder is printed as itself and its contents are
                // not listed.
                if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                    appendFilesBelow(path, out);
                } else {
                    out += path;
                    out += '\n';
                }
            }
        }
        // The whole listing is built first and written in one call, then flushed before the
        // shutdown steps below.
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }

    // Shutdown order: the task is dropped before pllib::shutDown, the logs are read only after
    // that, and dispatch and the clock are shut down last.
    task.reset();
    pllib::shutDown();
    printStages(scratch.logs());
    platform::dispatch::shutdown();
    platform::Clock::shutdownRealClock();
    return status;
}
