#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Value.h"

namespace platform {

enum class DigestAlgorithm { md5, sha1, sha256, sha512 };

// Incremental digest over OpenSSL EVP.
class Digest {
public:
    explicit Digest(DigestAlgorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    void update(const void* bytes, std::size_t length);
    void update(std::string_view text) { update(text.data(), text.size()); }
    Data finish();  // once
    // An independent digest in the same state: one stream can yield the digest of a prefix and
    // go on. Null once finished.
    std::unique_ptr<Digest> clone() const;

    static Data of(DigestAlgorithm algorithm, const void* bytes, std::size_t length);
    static Data of(DigestAlgorithm algorithm, std::string_view text) { return of(algorithm, text.data(), text.size()); }
    // Digest of a file's content (or of its first `limit` bytes); nothing when it cannot be read.
    static std::optional<Data> ofFile(DigestAlgorithm algorithm, const std::filesystem::path& path,
                                      std::optional<std::size_t> limit = std::nullopt);
    static Data hmacSha256(std::string_view key, std::string_view message);
    static std::string hex(const Data& bytes, bool upper = false);

private:
    struct State;
    explicit Digest(State* state) : state_(state) {}
    State* state_;
};

}  // namespace platform
