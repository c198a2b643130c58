/*
 * Computes a keyed 64-bit SipHash-1-3 over bytes fed in any pieces. Input is packed little-endian
 * into 8-byte words, and each full word gets one round. finalize() adds the leftover bytes and the
 * length, then runs three rounds. The key comes from one random draw per process.
 */
#include "KXPelorin/CoreServices/DuplicatedFile/PLKeyedHasher.h"

#include <random>
#include <utility>

namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sipRound(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

std::pair<std::uint64_t, std::uint64_t> processKey() {
    // A function-local static, so the draw runs once, and both constructor calls of processKey()
    // see the same pair.
    static const std::pair<std::uint64_t, std::uint64_t> key = [] {
        std::random_device device;
        // Two 32-bit draws are joined into each 64-bit key half.
        auto draw = [&] { return (std::uint64_t(device()) << 32) ^ std::uint64_t(device()); };
        std::uint64_t k0 = draw();
        std::uint64_t k1 = draw();
        return std::make_pair(k0, k1);
    }();
    return key;
}

}  // namespace

PLKeyedHasher::PLKeyedHasher() : PLKeyedHasher(processKey().first, processKey().second) {}

// SipHash's fixed initialization constants mixed with the key halves.
PLKeyedHasher::PLKeyedHasher(std::uint64_t key0, std::uint64_t key1)
    : v0_(key0 ^ 0x736f6d6570736575ULL),
      v1_(key1 ^ 0x646f72616e646f6dULL),
      v2_(key0 ^ 0x6c7967656e657261ULL),
      v3_(key1 ^ 0x7465646279746573ULL) {}

void PLKeyedHasher::compress(std::uint64_t word) {
    v3_ ^= word;
    sipRound(v0_, v1_, v2_, v3_);
    v0_ ^= word;
}

void PLKeyedHasher::combineBytes(const void* bytes, std::size_t length) {
    if (finalized_) return;
    const auto* p = static_cast<const unsigned char*>(bytes);
    length_ += length;
    for (std::size_t i = 0; i < length; ++i) {
        // Byte i of a word lands in bits 8*i to 8*i+7. Example: after the bytes 01 02, tail_ is
        // 0x0201.
        tail_ |= std::uint64_t(p[i]) << (8 * tailLength_);
        if (++tailLength_ == 8) {
            compress(tail_);
            tail_ = 0;
            tailLength_ = 0;
        }
    }
}

void PLKeyedHasher::combine(std::uint64_t value) {
    unsigned char bytes[8];
    // Low byte first on every platform, so one value always feeds the same bytes.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    combineBytes(bytes, sizeof bytes);
}

void PLKeyedHasher::combine(std::string_view text) {
    combineBytes(text.data(), text.size());
    const unsigned char terminator = 0xFF;
    combineBytes(&terminator, 1);
}

std::int64_t PLKeyedHasher::finalize() {
    if (finalized_) return result_;
    finalized_ = true;
    // Only the low 8 bits of the total length survive the shift. Example: 10 bytes give one full
    // word, then tail_ holding 2 bytes ORed with 10<<56.
    compress(tail_ | (length_ << 56));
    v2_ ^= 0xFF;
    for (int i = 0; i < 3; ++i) sipRound(v0_, v1_, v2_, v3_);
    result_ = static_cast<std::int64_t>(v0_ ^ v1_ ^ v2_ ^ v3_);
    return result_;
}

std::string PLKeyedHasher::decimal(std::int64_t value) { return std::to_string(value); }
