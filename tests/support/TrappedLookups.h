#pragma once

#include <functional>
#include <initializer_list>

namespace kxptest {

// A name the test's own run looks up (some lookups: the trap sees the run), or never; "folder/name"
// names one folder's "name" only.
struct LookupRow {
    const char* name;
    bool lookedUp;
};

// Checks a count of the trap's lookups of a name the run looks up, or never.
void expectLookups(int lookups, bool lookedUp);

// Whose lookups the trap counts: every thread's, or the main thread's alone (where a worker may
// look the name up and the main thread must not).
enum class LookupThreads { every, main };

// Runs the current test again once per row, under the trap of lookupsOfThisTest counting the
// lookups of the row's name, and checks that the run passed and each count. In such a run, `body`
// is the whole test.
void expectLookupsOfThisTest(const std::function<void()>& body, std::initializer_list<LookupRow> rows,
                             LookupThreads threads = LookupThreads::every);

}  // namespace kxptest
