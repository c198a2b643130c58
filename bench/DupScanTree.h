#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kxpbench {

// A generated folder tree for the duplicate finders: many small files (1 – 64 KiB), some large
// ones (2 – 50 MiB), a known share of them in groups of identical copies, plus look-alikes that
// are no duplicates (same size, one byte apart; large pairs that agree in their first MiB), and
// two folders copied whole. No hidden, empty or linked files. The tree is removed with the object.
class DuplicateTree {
public:
    struct Options {
        std::size_t files = 30'000;
        std::uint64_t mebibytes = 2'560;
        std::uint64_t seed = 1;
        // KXP_BENCH_DUP_FILES, KXP_BENCH_DUP_MIB and KXP_BENCH_DUP_SEED override the defaults.
        static Options fromEnvironment();
    };

    // Creates a fresh folder below `parent` and writes the tree into it; throws when there is
    // not enough room or a write fails.
    DuplicateTree(const std::filesystem::path& parent, const Options& options);
    ~DuplicateTree();
    DuplicateTree(const DuplicateTree&) = delete;
    DuplicateTree& operator=(const DuplicateTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // Every file that has at least one identical twin in the tree.
    const std::set<std::string>& duplicated() const { return duplicated_; }
    std::size_t fileCount() const { return files_.size(); }
    std::uint64_t byteCount() const { return bytes_; }

    // Reads every file once, so the runs that follow find it in the page cache.
    void warm() const;

private:
    struct Content {
        std::uint64_t size = 0;
        std::uint64_t seed = 0;
        std::int64_t flip = -1;  // the byte that differs from the stream, if any
    };
    struct File {
        std::filesystem::path path;
        Content content;
    };

    void plan(const Options& options);
    void write() const;
    static void writeFile(const File& file, std::vector<unsigned char>& buffer);

    std::filesystem::path root_;
    std::vector<std::filesystem::path> folders_;
    std::vector<File> files_;
    std::set<std::string> duplicated_;
    std::uint64_t bytes_ = 0;
};

}  // namespace kxpbench
