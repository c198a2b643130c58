#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The process's keyed 64-bit hasher (SipHash-1-3). The key is drawn at random once per process,
// so its values compare only within one run and are never stored. It narrows candidates; equal
// values never prove equal content on their own.
class PLKeyedHasher {
public:
    PLKeyedHasher();
    PLKeyedHasher(std::uint64_t key0, std::uint64_t key1);

    void combine(std::uint64_t value);
    // The bytes, then a terminator, so that "ab"+"c" and "a"+"bc" differ.
    void combine(std::string_view text);
    void combineBytes(const void* bytes, std::size_t length);
    // Once; later calls return the same value.
    std::int64_t finalize();

    // A signed 64-bit value as decimal text.
    static std::string decimal(std::int64_t value);

private:
    void compress(std::uint64_t word);

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;
    std::size_t tailLength_ = 0;
    std::uint64_t length_ = 0;
    bool finalized_ = false;
    std::int64_t result_ = 0;
};
