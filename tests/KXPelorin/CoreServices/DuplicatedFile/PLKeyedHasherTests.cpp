/*
 * Tests for PLKeyedHasher, a keyed 64-bit hasher. It is fed through combine (strings, integers) or
 * combineBytes (raw buffers), and finalize returns the result as a signed 64-bit value. The tests
 * check a known vector for fixed keys, that split input hashes the same as whole input, that
 * string boundaries and keys change the value, that the value is frozen once finalized, and the
 * signed decimal formatting.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "KXPelorin/CoreServices/DuplicatedFile/PLKeyedHasher.h"

namespace {

// Uses the default-keyed constructor and combines each text in list order, so two calls with equal
// lists in one process must agree.
std::int64_t hashOf(std::initializer_list<std::string> texts) {
    PLKeyedHasher hasher;
    for (const auto& text : texts) hasher.combine(std::string_view(text));
    return hasher.finalize();
}

}  // namespace

TEST(PLKeyedHasher, MatchesTheReferenceVectorOfItsAlgorithm) {
    // SipHash-1-3 with key 00..0f over the bytes 00..0e.
    std::uint64_t k0 = 0, k1 = 0;
    // Packs the key bytes little-endian: k0 takes bytes 0..7 and k1 takes bytes 8..15, for example
    // i = 1 puts 0x01 into bits 8..15 of k0 and 0x09 into bits 8..15 of k1.
    for (int i = 0; i < 8; ++i) {
        k0 |= std::uint64_t(i) << (8 * i);
        k1 |= std::uint64_t(i + 8) << (8 * i);
    }
    PLKeyedHasher hasher(k0, k1);
    unsigned char bytes[15];
    for (int i = 0; i < 15; ++i) bytes[i] = static_cast<unsigned char>(i);
    hasher.combineBytes(bytes, sizeof bytes);
    EXPECT_EQ(hasher.finalize(), -3233346569078990506LL);
}

TEST(PLKeyedHasher, ChunksHashLikeOneBuffer) {
    unsigned char bytes[21];
    for (int i = 0; i < 21; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    PLKeyedHasher whole(5, 6), inChunks(5, 6);
    whole.combineBytes(bytes, sizeof bytes);
    // The split 3 + 9 + 9 ends chunks at offsets 3, 12 and 21, so partial 8-byte blocks must be
    // carried across calls.
    inChunks.combineBytes(bytes, 3);
    inChunks.combineBytes(bytes + 3, 9);
    inChunks.combineBytes(bytes + 12, 9);
    EXPECT_EQ(whole.finalize(), inChunks.finalize());
}

TEST(PLKeyedHasher, EqualInputsGiveEqualValuesWithinARun) {
    EXPECT_EQ(hashOf({"abc", "def"}), hashOf({"abc", "def"}));
    // Both lists concatenate to "abcdef", so they can only differ if combine marks where each
    // string ends.
    EXPECT_NE(hashOf({"abc", "def"}), hashOf({"abcd", "ef"}));
    EXPECT_NE(hashOf({"abc"}), hashOf({"abd"}));
}

TEST(PLKeyedHasher, KeysChangeTheValue) {
    PLKeyedHasher a(1, 2), b(3, 4);
    a.combine(std::uint64_t(42));
    b.combine(std::uint64_t(42));
    EXPECT_NE(a.finalize(), b.finalize());
}

TEST(PLKeyedHasher, FinalizeIsStable) {
    PLKeyedHasher hasher;
    hasher.combine(std::uint64_t(7));
    const auto first = hasher.finalize();
    // A combine after finalize must not change what a later finalize returns.
    hasher.combine(std::uint64_t(8));
    EXPECT_EQ(hasher.finalize(), first);
}

TEST(PLKeyedHasher, DecimalIsSignedWithoutLeadingZeros) {
    EXPECT_EQ(PLKeyedHasher::decimal(0), "0");
    EXPECT_EQ(PLKeyedHasher::decimal(-42), "-42");
    // INT64_MIN has no positive int64 counterpart, so its magnitude must be formatted without
    // negating it as an int64.
    EXPECT_EQ(PLKeyedHasher::decimal(INT64_MIN), "-9223372036854775808");
}
