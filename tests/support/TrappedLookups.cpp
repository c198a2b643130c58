/*
 * Reruns the current test under a syscall trap, once per named lookup, and checks that each run
 * passed and how often its name was looked up.
 */
#include "support/TrappedLookups.h"

#include <gtest/gtest.h>

#include <string>

#include "support/SyscallTrap.h"

namespace kxptest {

void expectLookups(int lookups, bool lookedUp) {
    if (lookedUp)
        EXPECT_GT(lookups, 0) << "the trap sees the run's lookups";
    else
        EXPECT_EQ(lookups, 0);
}

void expectLookupsOfThisTest(const std::function<void()>& body, std::initializer_list<LookupRow> rows,
                             LookupThreads threads) {
    // Inside a trapped run only the body runs, so the rerun starts no reruns of its own.
    if (inTrappedRun()) return body();
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    ASSERT_NE(info, nullptr);
    // The rerun selects this test by its full "Suite.Name".
    const std::string test = std::string(info->test_suite_name()) + "." + info->name();
    for (const LookupRow& row : rows) {
        SCOPED_TRACE(row.name);
        int status = -1;
        std::string output;
        const int lookups = lookupsOfThisTest(test, row.name, status, output, threads == LookupThreads::main);
        EXPECT_EQ(status, 0) << output;
        expectLookups(lookups, row.lookedUp);
    }
}

}  // namespace kxptest
