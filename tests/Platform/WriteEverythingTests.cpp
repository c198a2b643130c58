#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/DesktopEntry.h"
#include "Platform/PropertyList.h"
#include "Platform/UniqueFd.h"
#include "support/SyscallTrap.h"
#include "support/TestEnvironment.h"

using kxptest::TestEnvironment;
namespace fs = std::filesystem;

namespace {

std::string contentsOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Every writer of a whole text, run with its first write answered: one that wrote nothing ends the
// writing with a failure and leaves no file, rather than being tried again for ever; an interrupted
// one is tried again and the file is written whole, as without the interruption.
TEST(WriteEverything, AWriteThatWroteNothingFailsAndAnInterruptedOneIsTriedAgain) {
    struct Writer {
        const char* name;
        std::function<bool(const fs::path&)> write;
        bool throughTemporary;  // writes under another name and renames the file whole into place
    };
    const Writer writers[] = {
        {"descriptor", [](const fs::path& path) {
             const platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
             return fd.ok() && platform::writeAll(fd.get(), "several\nlines\n") == 0;
         },
         false},
        {"property list", [](const fs::path& path) {
             const platform::Value value(platform::Dict{{"Name", platform::Value(std::string("report"))}});
             return platform::PropertyList::writeFile(path, value).ok();
         },
         true},
        {"desktop entry", [](const fs::path& path) {
             auto entry = platform::DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=Tool\n");
             return entry.ok() && entry->write(path).ok();
         },
         true},
    };
    const fs::path root = TestEnvironment::current().tmp();
    int row = 0;
    for (const auto& writer : writers) {
        for (const long answer : {0L, -static_cast<long>(EINTR)}) {
            SCOPED_TRACE(std::string(writer.name) + " " + std::to_string(answer));
            const fs::path folder = root / ("row" + std::to_string(row++));
            fs::create_directories(folder / "expected");
            ASSERT_TRUE(writer.write(folder / "expected" / "file"));
            const fs::path target = folder / "file";
            kxptest::SyscallTrap trap("", [](int) {});
            ASSERT_TRUE(trap.answer(SYS_write, answer, 1));
            const int status = trap.runFunction([&] { return writer.write(target) ? 0 : 1; });
            EXPECT_EQ(trap.answered(), 1);
            if (answer == 0) {
                EXPECT_EQ(status, 1);
                if (writer.throughTemporary) {
                    std::vector<std::string> left;
                    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
                    EXPECT_EQ(left, std::vector<std::string>{"expected"});
                } else {
                    EXPECT_EQ(contentsOf(target), "");
                }
            } else {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(contentsOf(target), contentsOf(folder / "expected" / "file"));
            }
        }
    }
}
