/*
 * Checks that PciNames takes vendor and device names only from the pci.ids file it is given,
 * answering nullopt for any id the file lacks. A missing file, or one with a single malformed
 * line, yields no names at all, and that failure holds for later lookups too.
 */
#include "Platform/SystemProfilerPci.h"

#include <gtest/gtest.h>

#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

using kxptest::TestEnvironment;
using platform::profiler::PciNames;

namespace {

std::filesystem::path fixtureIds() { return TestEnvironment::sourceDir() / "tests/Platform/fixtures/SystemProfiler/pci.ids"; }

}  // namespace

TEST(SystemProfilerPci, NamesComeFromTheGivenList) {
    PciNames names(fixtureIds());
    EXPECT_EQ(names.vendor(0x8086), "Intel Corporation");
    EXPECT_EQ(names.device(0x8086, 0x46a6), "Alder Lake-P GT2 [Iris Xe Graphics]");
    EXPECT_EQ(names.device(0x10de, 0x1f95), "TU117M [GeForce GTX 1650 Ti Mobile]");
    // Not in the list: nothing, rather than a number or a name from anywhere else.
    EXPECT_EQ(names.vendor(0x1234), std::nullopt);
    EXPECT_EQ(names.device(0x8086, 0x0001), std::nullopt);
}

TEST(SystemProfilerPci, AMissingOrDamagedListGivesNoNames) {
    PciNames missing(TestEnvironment::current().tmp() / "none.ids");
    EXPECT_EQ(missing.vendor(0x8086), std::nullopt);

    // The vendor line is well formed but the device line's id is not hex, so the whole list is
    // rejected, even the vendor it had already read.
    kxptest::FixtureTree tree(TestEnvironment::current().tmp() / "ids");
    tree.file("damaged.ids", "8086  Intel Corporation\n\tzz!  not a device line\n");
    PciNames damaged(tree.path("damaged.ids"));
    EXPECT_EQ(damaged.device(0x8086, 0x46a6), std::nullopt);
    EXPECT_EQ(damaged.vendor(0x8086), std::nullopt) << "a list that failed once is not read again";
}
