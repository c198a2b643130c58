// Every input kept for a fuzzer — its seeds (fuzz/corpus/<name>) and what it once found
// (fuzz/regressions/<name>) — run through that fuzzer's own entry point and checks. Built once
// per fuzzer with its source (see fuzz/CMakeLists.txt); a failing check aborts the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> keptInputs(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST(KXP_FUZZ_SUITE, EveryKeptInputPassesTheFuzzerChecks) {
    const char* source = std::getenv("KXP_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    if (LLVMFuzzerInitialize) {
        int argc = 0;
        char** argv = nullptr;
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::size_t seeds = 0;
    for (const char* kind : {"corpus", "regressions"}) {
        for (const auto& file : keptInputs(fs::path(source) / "fuzz" / kind / KXP_FUZZ_INPUTS)) {
            SCOPED_TRACE(file.string());
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
            if (std::string(kind) == "corpus") ++seeds;
        }
    }
    EXPECT_GT(seeds, 0u) << "no seed corpus in fuzz/corpus/" << KXP_FUZZ_INPUTS;
}
