/*
 * Builds many hard links with long paths. It makes one empty source file, then a folder chain of
 * 250-character names, deepened until a file path nearly fills the budget. It adds links, 250 per
 * folder, until the path lengths plus newlines reach the requested bytes. The source is removed
 * last, leaving only the links.
 */
#include "support/LongPathList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace kxptest {

namespace {

constexpr std::size_t kNameMax = 250;       // below NAME_MAX (255)
constexpr std::size_t kPathBudget = 3000;   // well below PATH_MAX (4096): room for what the removal adds
constexpr std::size_t kFilesPerFolder = 250;

}  // namespace

LongPathList::LongPathList(const fs::path& root, std::size_t bytes) {
    fs::create_directories(root);
    const fs::path source = root / "source";
    const int fd = ::open(source.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + source.string() + ": " + std::strerror(errno));
    ::close(fd);

    const std::string fileStem(200, 'f');
    fs::path deep = root;
    // Another folder name is added only while the path, plus it, a separator, the "held N" folder,
    // the file stem and its number (8 bytes allowed for each), stays under the budget.
    while (deep.native().size() + kNameMax + 1 + 8 + fileStem.size() + 8 < kPathBudget)
        deep /= std::string(kNameMax, 'd');
    // Stops once listBytes reaches `bytes`; a request of 0 makes no files and no folders.
    for (std::size_t index = 0; listBytes < bytes; ++index) {
        // A new folder every 250 files: indexes 0, 250 and 500 open "held 0", "held 1" and "held
        // 2".
        if (index % kFilesPerFolder == 0) {
            folders.push_back(deep / ("held " + std::to_string(folders.size())));
            fs::create_directories(folders.back());
        }
        files.push_back(folders.back() / (fileStem + " " + std::to_string(index)));
        if (::link(source.c_str(), files.back().c_str()) != 0)
            throw std::runtime_error("cannot link " + files.back().string() + ": " + std::strerror(errno));
        // The 1 counts the newline after each path in the list.
        listBytes += files.back().native().size() + 1;
    }
    fs::remove(source);
}

}  // namespace kxptest
