#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Platform/FileManager.h"
#include "Platform/Subprocess.h"
#include "support/ChildReport.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"

extern char** environ;

namespace kxptest {

struct HelperRun {
    int status = -1;
    std::string output;
    std::string errorOutput;
};

inline std::filesystem::path builtHelper(const std::string& name) {
    return TestEnvironment::bundleDir() / "KXPelorin.app/Contents/Helpers" / name;
}

// posix_spawn of `program` with the arguments as they are and `input` on its stdin (else
// /dev/null), in the test's environment. A child still running after `realLimit` (scaled; only a
// stuck test) is killed and reads as status -2.
inline HelperRun runHelper(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::optional<std::string>& input = std::nullopt,
                           std::chrono::seconds realLimit = std::chrono::seconds(120)) {
    HelperRun run;
    int out[2], err[2], in[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
    // A socket, so writing to a child that stopped reading fails without SIGPIPE.
    if (input && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return run;
    std::string path = program.string();
    std::vector<char*> argv{path.data()};
    std::vector<std::string> copies(arguments);
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input)
        posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t child = -1;
    int rc = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (input) close(in[1]);
    if (rc == 0) {
        std::size_t written = 0;
        if (input && input->empty()) {
            close(in[0]);
            in[0] = -1;
        }
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {input ? in[0] : -1, POLLOUT, 0}};
        std::string* sinks[2] = {&run.output, &run.errorOutput};
        int open = 2;
        char buffer[4096];
        // Between looks the wait sleeps in poll until a pipe is ready, or a short slice.
        const auto drained = kxptest::RealTimeWait(realLimit).until([&] { return open == 0; }, [&] {
            if (poll(fds, 3, 100) < 0) {
                open = 0;
                return;
            }
            if (fds[2].fd >= 0 && fds[2].revents) {
                ssize_t put = send(fds[2].fd, input->data() + written, input->size() - written, MSG_NOSIGNAL);
                if (put > 0) written += static_cast<std::size_t>(put);
                if (put < 0 || written == input->size()) {
                    close(fds[2].fd);
                    fds[2].fd = in[0] = -1;
                }
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !fds[i].revents) continue;
                ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    fds[i].fd = -1;
                    --open;
                } else {
                    sinks[i]->append(buffer, got);
                }
            }
        });
        const bool stuck = !drained;
        if (stuck) ADD_FAILURE() << program << " did not end: " << drained.message();
        if (stuck) kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        run.status = stuck ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    if (in[0] >= 0) close(in[0]);
    close(out[0]);
    close(err[0]);
    return run;
}

// Runs `program` as a caller that has gone leaves it (a removal the program's exit stopped waiting
// for): default signal actions and an empty mask, as our programs start it, `input` on stdin, and
// stdout and stderr pipes whose reader is gone before it starts. The wait status; -1 when it could
// not be started, -2 when it was still running after `realLimit` (only a stuck test) and was killed.
inline int runHelperWithoutAReader(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const std::string& input,
                                   std::chrono::seconds realLimit = std::chrono::seconds(120)) {
    const std::filesystem::path inputFile = TestEnvironment::current().tmp() / "helper-input";
    std::ofstream(inputFile, std::ios::binary) << input;
    const int in = open(inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    int out[2], err[2];
    if (in < 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return -1;
    close(out[0]);
    close(err[0]);
    std::string path = program.string();
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv{path.data()};
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    const int rc = posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(in);
    close(out[1]);
    close(err[1]);
    if (rc != 0) return -1;
    const auto ended = kxptest::awaitEnd(child, realLimit);
    if (!ended) {
        ADD_FAILURE() << program << " did not end: " << ended.message();
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return ended ? status : -2;
}

// One list as the helpers read it on stdin, without the end of the input.
inline std::string listOnly(const std::vector<std::string>& items) {
    std::string input;
    platform::subprocess::appendList(input, items);
    return input;
}

// A whole input of lists, as the helpers take it: the lists, then its end.
inline std::string listInput(const std::vector<std::string>& items) {
    std::string input = listOnly(items);
    platform::subprocess::endLists(input);
    return input;
}
inline std::string listInput(const std::vector<std::string>& first, const std::vector<std::string>& second) {
    std::string input = listOnly(first) + listOnly(second);
    platform::subprocess::endLists(input);
    return input;
}

// Inputs that do not hold the one list of `item` they claim to: a count beyond the items, an
// item without its end, a count that is no number, a negative count, an end and no list, no end
// (cut short), bytes or another list after the end.
inline std::vector<std::string> malformedListInputs(const std::string& item) {
    const std::string nul(1, '\0');
    const std::string end = "end" + nul;
    return {"2" + nul + item + nul + end, "1" + nul + item,          "x" + nul + item + nul + end,
            "-1" + nul + item + nul + end, end,                       listOnly({item}),
            listInput({item}) + "trailing", listInput({item}) + listOnly({item})};
}

// A removal request (paths, then what the scan saw of each) cut short at each place a caller
// that went away could leave it: after the paths, inside the second list, before the end, and
// inside the end.
inline std::vector<std::string> cutRemovalInputs(const std::vector<std::string>& paths,
                                                 const std::vector<std::string>& identities) {
    const std::string whole = listInput(paths, identities);
    const std::string both = listOnly(paths) + listOnly(identities);
    return {listOnly(paths), listOnly(paths) + listOnly(identities).substr(0, listOnly(identities).size() / 2), both,
            whole.substr(0, whole.size() - 1)};
}

// What a scan would record of the item, as the removal handlers take it ("" when it cannot be read).
inline std::string identityText(const std::filesystem::path& path) {
    auto identity = platform::FileManager::defaultManager().identityOfItem(path);
    return identity ? identity->text() : std::string();
}

// A helper's command line and standard input (none: /dev/null).
struct HelperRequest {
    std::vector<std::string> arguments;
    std::optional<std::string> input;
};

// The lines of an output, each without its line feed.
inline std::vector<std::string> outputLines(const std::string& output) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(output.substr(start, end - start));
    return result;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// What happens to a listed file between the scan and the removal: a folder of the same name
// holding "inside", or another file of the same name.
inline void swapForFolder(const std::filesystem::path& file) {
    std::filesystem::remove(file);
    writeFile(file / "inside", "keep");
}
inline void swapForFile(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::remove(file);
    writeFile(file, content);
}

// File names that a shell, an option parser or a line-based reader would read as something
// else, and one that is not UTF-8.
inline std::vector<std::string> awkwardNames() {
    return {"with space", "it's \"quoted\"", "$(touch pwned)", "`touch pwned`", "new\nline", "-rf", "*", "--",
            "a;b|c&", "caf\xe9 \xff\xfe"};
}

}  // namespace kxptest
