/*
 * Tests that IdenticalFiles::find groups PLFileInfo records whose contents match, using files
 * built in a fixture tree. Files creates each record, reads its attributes and keeps it alive
 * while find works on raw pointers. namesOf turns the result into sets of names, so group order
 * and member order never affect a comparison. The cases cover records passed to one call and then
 * again to a later one, a hard link reached twice, and forty copies of one size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DuplicateFixtures.h"
#include "KXPelorin/CoreServices/DuplicatedFile/IdenticalFiles.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLFileInfo.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMiB = 1'048'576;

// The shared_ptrs in records own every record, so pointers returned by record stay valid only as
// long as this Files object lives.
struct Files {
    kxptest::FixtureTree tree{kxptest::TestEnvironment::current().root() / "files"};
    std::vector<std::shared_ptr<PLFileInfo>> records;

    PLFileInfo* record(const std::string& name) {
        auto file = std::make_shared<PLFileInfo>(tree.path(name));
        file->getFileAttribute();
        records.push_back(file);
        return file.get();
    }
};

// Only file names are kept, so the expected sets name files without their folder.
std::set<std::set<std::string>> namesOf(const IdenticalFiles::Groups& groups) {
    std::set<std::set<std::string>> out;
    for (const auto& group : groups) {
        std::set<std::string> names;
        for (const PLFileInfo* file : group) names.insert(file->name());
        out.insert(names);
    }
    return out;
}

}  // namespace

// The folder digests read some files before the file groups meet them again with others: a file
// read then must still find its copy among the new ones, at every step.
TEST(IdenticalFiles, AFileReadBeforeStillFindsItsCopyAmongNewOnes) {
    struct Case {
        const char* step;
        std::uintmax_t size;
        std::uintmax_t apart;  // where "other" differs from the rest
    };
    // In the first case, 50,000 bytes differ at 20,000, inside the first MiB. In the second, 3 MiB
    // differ at 2 MiB, so "other" stands apart only when the whole content is read.
    for (const Case c : {Case{"first MiB", 50'000, 20'000}, Case{"whole content", 3 * kMiB, 2 * kMiB}}) {
        Files f;
        const std::string dir = std::string(c.step) + "/";
        for (const char* name : {"early", "late", "twin"}) kxptest::pokedFile(f.tree, dir + name, c.size, {{7, 's'}});
        kxptest::pokedFile(f.tree, dir + "other", c.size, {{7, 's'}, {c.apart, 'o'}});
        PLFileInfo* early = f.record(dir + "early");
        PLFileInfo* twin = f.record(dir + "twin");
        // The first call sees early and twin alone. The second call passes them again, together
        // with the two new records.
        EXPECT_EQ(namesOf(IdenticalFiles::find({early, twin})), (std::set<std::set<std::string>>{{"early", "twin"}}))
            << c.step;
        // "late" equals the two read before; "other" equals nothing.
        PLFileInfo* late = f.record(dir + "late");
        PLFileInfo* other = f.record(dir + "other");
        EXPECT_EQ(namesOf(IdenticalFiles::find({early, late, other, twin})),
                  (std::set<std::set<std::string>>{{"early", "late", "twin"}}))
            << c.step;
    }
}

TEST(IdenticalFiles, OneObjectReachedTwiceIsOneFileAndEachStepReportsWhatItLetGo) {
    Files f;
    f.tree.file("a", "same").file("c", "same").file("d", "diff").file("alone", "size of its own");
    // b is a hard link to a, so a and b are one object, and the expected group holds a and c
    // without b.
    kxptest::hardLink(f.tree, "b", "a");
    std::size_t settled = 0;
    const auto groups = IdenticalFiles::find({f.record("a"), f.record("b"), f.record("c"), f.record("d"),
                                              f.record("alone")},
                                             [&](std::size_t count) { settled += count; });
    EXPECT_EQ(namesOf(groups), (std::set<std::set<std::string>>{{"a", "c"}}));
    // The callback counts are summed, and all five records must be reported.
    EXPECT_EQ(settled, 5u);
}

TEST(IdenticalFiles, ManyCopiesAreOneGroupAtEveryStep) {
    // More copies than are read side by side: they are read one by one and still all agree.
    for (const std::uintmax_t size : {std::uintmax_t(60'000), 2 * kMiB + 3}) {
        Files f;
        IdenticalFiles::Files files;
        std::set<std::string> names;
        for (int i = 0; i < 40; ++i) {
            const std::string name = std::to_string(size) + "/copy" + std::to_string(i);
            // Every copy gets 'z' at its last byte. The 2 MiB + 3 size reaches past 2 MiB.
            kxptest::pokedFile(f.tree, name, size, {{size - 1, 'z'}});
            files.push_back(f.record(name));
            names.insert("copy" + std::to_string(i));
        }
        EXPECT_EQ(namesOf(IdenticalFiles::find(files)), (std::set<std::set<std::string>>{names})) << size;
    }
}
