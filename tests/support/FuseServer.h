#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kxptest {

// Starts a FUSE server in the foreground as a child of this thread and waits (up to `limit`, scaled, of
// real time) until it has mounted a file system whose type begins with `type` at `target`.
// `arguments` names the program by its path first; it runs with `environment`, its standard input
// and output on /dev/null and its error output in `errors` (empty: /dev/null), told in `why`
// should it end before it mounts. The child goes with this thread (make it on the test's own
// thread): a test that crashes or is killed takes the server with it. The server's pid, or -1
// with `why` set.
pid_t mountByFuseServer(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                        const std::filesystem::path& errors, const std::filesystem::path& target,
                        const std::string& type, std::chrono::seconds limit, std::string& why);

// This process's environment, one "NAME=value" a line.
std::vector<std::string> ownEnvironment();

}  // namespace kxptest
