/*
 * Checks that the CPU view model reads its brand from proc/cpuinfo below the root it is given. The
 * first "model name" line wins, and on ARM a capitalised "Processor" line serves instead. A file
 * with neither line, an empty file or a missing file all give an empty string.
 */
#include "KXPelorinLib/Hardware/CpuSpecificationsViewModel.h"

#include <gtest/gtest.h>

#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace {

TEST(CpuSpecificationsViewModel, BrandIsTheFirstModelName) {
    struct Case {
        const char* cpuinfo;
        const char* brand;
    };
    // The Intel case lists a second processor named "Other", so only the first model name may
    // count.
    const Case cases[] = {{"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 142\nmodel name\t: Intel(R) Core(TM) "
                           "i7-8565U CPU @ 1.80GHz\n\n"
                           "processor\t: 1\nmodel name\t: Other\n",
                           "Intel(R) Core(TM) i7-8565U CPU @ 1.80GHz"},
                          {"Processor\t: ARMv7 Processor rev 4 (v7l)\nprocessor\t: 0\nBogoMIPS\t: 38.40\n",
                           "ARMv7 Processor rev 4 (v7l)"},
                          {"processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\n", ""},
                          {"", ""}};
    for (const auto& c : cases) {
        kxptest::FixtureTree tree(kxptest::TestEnvironment::current().root() / "fs");
        tree.file("proc/cpuinfo", c.cpuinfo);
        EXPECT_EQ(CpuSpecificationsViewModel(tree.root()).brandString(), c.brand) << c.cpuinfo;
    }
    // This root has no proc/cpuinfo at all.
    EXPECT_EQ(CpuSpecificationsViewModel(kxptest::TestEnvironment::current().root() / "none").brandString(), "");
}

}  // namespace
