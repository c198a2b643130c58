#include "KXPelorin/Helpers/ListInput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Subprocess.h"
#include "Platform/UniqueFd.h"

namespace {

using Lists = std::vector<std::vector<std::string>>;

// The lists as our callers write them.
std::string written(const Lists& lists) {
    std::string input;
    for (const auto& list : lists) platform::subprocess::appendList(input, list);
    platform::subprocess::endLists(input);
    return input;
}

// Reads `bytes` as the helpers do: list after list until the end, which must close the input.
std::optional<Lists> readWhole(const std::string& bytes) {
    platform::UniqueFd fd(memfd_create("list-input", MFD_CLOEXEC));
    if (!fd.ok() || write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        lseek(fd.get(), 0, SEEK_SET) != 0)
        return std::nullopt;
    helpers::ListInput input;
    Lists lists;
    while (!input.atEnd(fd.get())) {
        auto list = input.next(fd.get());
        if (!list) return std::nullopt;
        lists.push_back(std::move(*list));
    }
    if (!input.whole()) return std::nullopt;
    return lists;
}

// Items that look like counts or like the end are items all the same.
const std::vector<Lists> kInputs = {
    {},
    {{}},
    {{"/a b"}},
    {{"/a b", "", "new\nline", "caf\xe9\xff", "end", "0", "2"}, {"", "1 2 3"}},
    {{"end"}, {}, {"12", "x"}},
};

}  // namespace

TEST(ListInput, TakesEveryListOurCallersWrite) {
    for (const auto& lists : kInputs) EXPECT_EQ(readWhole(written(lists)), lists) << testing::PrintToString(lists);
}

// A caller that went away part of the way (a long input is written in steps) leaves the input
// cut at any byte: whatever lists came whole, nothing of it is taken.
TEST(ListInput, RefusesAnInputCutAnywhere) {
    for (const auto& lists : kInputs) {
        const std::string whole = written(lists);
        for (std::size_t length = 0; length < whole.size(); ++length)
            EXPECT_EQ(readWhole(whole.substr(0, length)), std::nullopt)
                << testing::PrintToString(lists) << " cut to " << length << " bytes";
    }
}

TEST(ListInput, RefusesAnythingAfterTheEnd) {
    const std::string whole = written({{"/a"}});
    for (const std::string& after : {std::string("x"), std::string(1, '\0'), std::string("end", 4), written({})})
        EXPECT_EQ(readWhole(whole + after), std::nullopt) << testing::PrintToString(after);
    EXPECT_EQ(readWhole(whole + written({{"/b"}})), std::nullopt);
}

TEST(ListInput, RefusesACountThatIsNoCount) {
    const std::string nul(1, '\0'), end = "end" + nul;
    for (const std::string& input :
         {"x" + nul + end, "-1" + nul + "a" + nul + end, "+1" + nul + "a" + nul + end, nul + end,
          "2" + nul + "a" + nul + end, "1234567890123" + nul + end, "99" + nul + end})
        EXPECT_EQ(readWhole(input), std::nullopt) << testing::PrintToString(input);
}

// A request that takes no list never reads its input (a script run in its place still has it).
TEST(ListInput, AnInputNeverReadStandsInTheWayOfNothing) {
    helpers::ListInput input;
    EXPECT_TRUE(input.whole());
}
