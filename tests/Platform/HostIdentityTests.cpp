/*
 * Tests that HostIdentity::serialNumber turns the etc/machine-id file under a given root into a
 * 32-character serial that depends on an identifier argument. Expected outputs are fixed for two
 * identifiers. Surrounding whitespace must not change the result, the raw id must not show
 * through, and a missing or blank file must give an empty string.
 */
#include "Platform/HostIdentity.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "support/TestEnvironment.h"

namespace {

// A fixed 32-character hex id, so the expected serials stay the same on every run.
const std::string kMachineId = "0123456789abcdef0123456789abcdef";

std::filesystem::path rootWithMachineId(const std::string& content) {
    auto root = kxptest::TestEnvironment::current().tmp() / "host";
    std::filesystem::create_directories(root / "etc");
    // The content is written verbatim in binary mode, so the spaces, CR and extra newlines used by
    // the whitespace test reach the file exactly as given.
    std::ofstream(root / "etc" / "machine-id", std::ios::binary) << content;
    return root;
}

// The same machine id with two different identifiers gives two different serials, so the
// identifier takes part in the derivation.
TEST(HostIdentity, SerialNumberIsTheKeyedDigestOfTheMachineId) {
    auto root = rootWithMachineId(kMachineId + "\n");
    EXPECT_EQ(platform::HostIdentity::serialNumber("com.orb.solvane.web", root), "C80065C7B23B9A239660FB725D1E83E0");
    EXPECT_EQ(platform::HostIdentity::serialNumber("com.orb.solvane.menu", root), "9EBFC4049524A5A40C91A3A7D8E6039F");
}

TEST(HostIdentity, SurroundingWhitespaceIsIgnored) {
    auto root = rootWithMachineId("  " + kMachineId + " \r\n\n");
    EXPECT_EQ(platform::HostIdentity::serialNumber("com.orb.solvane.web", root), "C80065C7B23B9A239660FB725D1E83E0");
}

TEST(HostIdentity, RawMachineIdNeverAppears) {
    auto root = rootWithMachineId(kMachineId);
    auto serial = platform::HostIdentity::serialNumber("com.orb.solvane.web", root);
    ASSERT_EQ(serial.size(), 32u);
    std::string lower;
    // The serial may use uppercase hex while the id is lowercase, so the serial is lowercased
    // before searching for the id's first eight characters.
    for (char c : serial) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.find(kMachineId.substr(0, 8)), std::string::npos);
    EXPECT_NE(lower, kMachineId);
}

TEST(HostIdentity, MissingOrEmptyMachineIdGivesEmpty) {
    auto root = kxptest::TestEnvironment::current().tmp() / "nothing";
    std::filesystem::create_directories(root / "etc");
    // The etc folder exists but holds no machine-id file; this case is separate from the
    // whitespace-only file checked next.
    EXPECT_EQ(platform::HostIdentity::serialNumber("com.orb.solvane.web", root), "");
    auto blank = rootWithMachineId(" \n");
    EXPECT_EQ(platform::HostIdentity::serialNumber("com.orb.solvane.web", blank), "");
}

}  // namespace
