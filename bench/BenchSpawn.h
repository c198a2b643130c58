#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kxpbench {

// Starts a program (looked up in PATH) with exactly `env`, its error output dropped; `pipe`, when
// given, becomes its descriptor `as`. The pid, -1 when it cannot start.
inline pid_t spawnProgram(std::vector<std::string> argv, std::vector<std::string> env, int pipe = -1,
                          int as = STDOUT_FILENO) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipe >= 0) posix_spawn_file_actions_adddup2(&actions, pipe, as);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace kxpbench
