/*
 * Tests platform::Digest for MD5, SHA-1, SHA-256, SHA-512 and HMAC-SHA256. One-shot results from
 * of() are checked against known hex vectors. Incremental update/finish, clone of a partial state
 * and ofFile with an optional byte limit are each compared with of() over the same bytes.
 * pseudoRandomBytes produces the same data on every run, so those comparisons are repeatable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/Digest.h"
#include "support/TestEnvironment.h"

using platform::Data;
using platform::Digest;
using platform::DigestAlgorithm;

namespace {

// Each byte is the low 8 bits of a 32-bit shift-and-xor generator with a fixed seed, so the bytes
// are identical on every run.
Data pseudoRandomBytes(std::size_t n) {
    Data out(n);
    std::uint32_t x = 2463534242u;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = std::uint8_t(x);
    }
    return out;
}

std::filesystem::path writeFile(const std::string& name, const Data& bytes) {
    auto path = kxptest::TestEnvironment::current().tmp() / name;
    // The stream is closed when the function returns, so the bytes are flushed before any caller
    // reads the path.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

constexpr DigestAlgorithm kAll[] = {DigestAlgorithm::md5, DigestAlgorithm::sha1, DigestAlgorithm::sha256,
                                    DigestAlgorithm::sha512};

}  // namespace

TEST(Digest, MatchesKnownVectors) {
    struct Case {
        DigestAlgorithm algorithm;
        const char* input;
        const char* hex;
    };
    const Case cases[] = {
        {DigestAlgorithm::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {DigestAlgorithm::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {DigestAlgorithm::sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {DigestAlgorithm::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {DigestAlgorithm::sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {DigestAlgorithm::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {DigestAlgorithm::sha512, "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {DigestAlgorithm::sha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& c : cases) EXPECT_EQ(Digest::hex(Digest::of(c.algorithm, c.input)), c.hex) << c.input;
}

TEST(Digest, HmacSha256MatchesKnownVectors) {
    // RFC 4231 test cases 1 and 2, and the empty key over the empty message.
    EXPECT_EQ(Digest::hex(Digest::hmacSha256(std::string(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(Digest::hex(Digest::hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(Digest::hex(Digest::hmacSha256("", "")),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
    // Keys longer than a block are hashed first (RFC 4231 test case 6).
    EXPECT_EQ(Digest::hex(Digest::hmacSha256(std::string(131, '\xaa'),
                                             "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Digest, IncrementalEqualsOneShot) {
    Data bytes = pseudoRandomBytes(300'001);
    for (auto algorithm : kAll) {
        Digest digest(algorithm);
        std::size_t offset = 0, chunk = 1;
        while (offset < bytes.size()) {
            // Chunk sizes grow as 1, 4, 13, 40, 121 and so on, so chunk boundaries fall at many
            // different offsets. The last chunk is clamped to the bytes that remain.
            std::size_t n = std::min(chunk, bytes.size() - offset);
            digest.update(bytes.data() + offset, n);
            offset += n;
            chunk = chunk * 3 + 1;
        }
        // A zero-length update with a null pointer must leave the digest unchanged.
        digest.update(nullptr, 0);
        EXPECT_EQ(digest.finish(), Digest::of(algorithm, bytes.data(), bytes.size()));
    }
    Digest text(DigestAlgorithm::sha256);
    text.update("a");
    text.update("");
    text.update("bc");
    EXPECT_EQ(Digest::hex(text.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, CloneYieldsThePrefixDigestWhileTheOriginalGoesOn) {
    Data bytes = pseudoRandomBytes(10'000);
    for (auto algorithm : kAll) {
        Digest digest(algorithm);
        digest.update(bytes.data(), 4'000);
        // clone copies the state after 4000 bytes. Finishing the copy must not disturb the
        // original, which keeps hashing.
        auto prefix = digest.clone();
        ASSERT_NE(prefix, nullptr);
        EXPECT_EQ(prefix->finish(), Digest::of(algorithm, bytes.data(), 4'000));
        digest.update(bytes.data() + 4'000, bytes.size() - 4'000);
        EXPECT_EQ(digest.finish(), Digest::of(algorithm, bytes.data(), bytes.size()));
        // Once a digest has been finished, clone returns nullptr.
        EXPECT_EQ(digest.clone(), nullptr);
    }
}

TEST(Digest, OfFileHashesTheContentOrItsFirstBytes) {
    Data bytes = pseudoRandomBytes(200'000);  // more than one read buffer
    auto path = writeFile("content.bin", bytes);
    for (auto algorithm : kAll) {
        EXPECT_EQ(Digest::ofFile(algorithm, path), Digest::of(algorithm, bytes.data(), bytes.size()));
        // The limits include 0, a size that splits the file, and exactly the full size.
        for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{65'536},
                                  std::size_t{100'001}, std::size_t{200'000}}) {
            EXPECT_EQ(Digest::ofFile(algorithm, path, limit), Digest::of(algorithm, bytes.data(), limit)) << limit;
        }
        // A limit larger than the file hashes the whole file.
        EXPECT_EQ(Digest::ofFile(algorithm, path, 10'000'000), Digest::of(algorithm, bytes.data(), bytes.size()));
    }
    auto empty = writeFile("empty.bin", {});
    // An empty file hashes the same as the empty string.
    EXPECT_EQ(Digest::ofFile(DigestAlgorithm::md5, empty), Digest::of(DigestAlgorithm::md5, ""));
}

TEST(Digest, OfFileGivesNothingWhenTheFileCannotBeRead) {
    auto tmp = kxptest::TestEnvironment::current().tmp();
    EXPECT_EQ(Digest::ofFile(DigestAlgorithm::sha256, tmp / "missing.bin"), std::nullopt);
    EXPECT_EQ(Digest::ofFile(DigestAlgorithm::sha256, tmp / "missing.bin", 10), std::nullopt);
    std::filesystem::create_directory(tmp / "folder");
    // A folder cannot be read as a file, so it also gives nullopt.
    EXPECT_EQ(Digest::ofFile(DigestAlgorithm::sha256, tmp / "folder"), std::nullopt);

    auto fixture = kxptest::TestEnvironment::rootOwnedFixture();
    if (!fixture) GTEST_SKIP() << "no root-owned fixture, or running as root (rights are not refused to root)";
    // The unreadable file gives nullopt while its readable sibling still hashes, so the failure
    // comes from the refused rights and not from the folder.
    EXPECT_EQ(Digest::ofFile(DigestAlgorithm::sha256, *fixture / "locked/secret"), std::nullopt);
    EXPECT_NE(Digest::ofFile(DigestAlgorithm::sha256, *fixture / "locked/file"), std::nullopt);
}

TEST(Digest, HexWritesLowerOrUpperCase) {
    Data bytes{0x00, 0xab, 0x0f, 0xf0, 0xff, 0x5a};
    EXPECT_EQ(Digest::hex(bytes), "00ab0ff0ff5a");
    // Every byte becomes two digits, including its leading zero, and true switches to upper case.
    EXPECT_EQ(Digest::hex(bytes, true), "00AB0FF0FF5A");
    EXPECT_EQ(Digest::hex({}), "");
}

TEST(Digest, DigestSizesFitTheAlgorithm) {
    // The sizes are 16, 20, 32 and 64 bytes for the four algorithms, and HMAC-SHA256 gives 32.
    EXPECT_EQ(Digest::of(DigestAlgorithm::md5, "x").size(), 16u);
    EXPECT_EQ(Digest::of(DigestAlgorithm::sha1, "x").size(), 20u);
    EXPECT_EQ(Digest::of(DigestAlgorithm::sha256, "x").size(), 32u);
    EXPECT_EQ(Digest::of(DigestAlgorithm::sha512, "x").size(), 64u);
    EXPECT_EQ(Digest::hmacSha256("k", "m").size(), 32u);
}
