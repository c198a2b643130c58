#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kxptest {

// Owns org.freedesktop.FileManager1 on the test's session bus, as a file manager does, and
// records the items of every ShowItems call it answers.
class FileManagerOwner {
public:
    FileManagerOwner();
    ~FileManagerOwner();
    FileManagerOwner(const FileManagerOwner&) = delete;
    FileManagerOwner& operator=(const FileManagerOwner&) = delete;

    std::vector<std::vector<std::string>> calls() const;
    // False after `realLimit` (scaled for the slow passes) without `count` calls.
    bool waitForCalls(std::size_t count, std::chrono::milliseconds realLimit = std::chrono::seconds(10)) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kxptest
