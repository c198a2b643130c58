/*
 * Wraps OpenSSL EVP message digests behind Digest, whose private State holds the context and a
 * finished flag. A digest is built, fed through update any number of times and finished once;
 * after that update does nothing, finish gives empty Data and clone gives null. The static helpers
 * build on the same path: of for one buffer, ofFile streaming a file in 64 KiB reads, plus
 * HMAC-SHA256 and hex encoding.
 */
#include "Digest.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <new>
#include <unistd.h>
#include <vector>

#include "UniqueFd.h"

namespace platform {

namespace {

const EVP_MD* evpFor(DigestAlgorithm algorithm) {
    switch (algorithm) {
    case DigestAlgorithm::md5: return EVP_md5();
    case DigestAlgorithm::sha1: return EVP_sha1();
    case DigestAlgorithm::sha256: return EVP_sha256();
    case DigestAlgorithm::sha512: return EVP_sha512();
    }
    // An enum value outside the switch falls back to SHA-256.
    return EVP_sha256();
}

}  // namespace

struct Digest::State {
    EVP_MD_CTX* context = nullptr;
    bool finished = false;
};

Digest::Digest(DigestAlgorithm algorithm) : state_(new State) {
    state_->context = EVP_MD_CTX_new();
    // A constructor cannot return failure, so an allocation or init failure frees what exists and
    // throws bad_alloc.
    if (!state_->context || EVP_DigestInit_ex(state_->context, evpFor(algorithm), nullptr) != 1) {
        EVP_MD_CTX_free(state_->context);
        delete state_;
        throw std::bad_alloc();
    }
}

Digest::~Digest() {
    EVP_MD_CTX_free(state_->context);
    delete state_;
}

void Digest::update(const void* bytes, std::size_t length) {
    // Updates after finish are ignored, as are zero-length ones.
    if (state_->finished || length == 0) return;
    EVP_DigestUpdate(state_->context, bytes, length);
}

Data Digest::finish() {
    if (state_->finished) return {};
    // Marked finished before the final call, so even a failed finish cannot be repeated; that
    // failure gives empty Data.
    state_->finished = true;
    // Sized for the largest digest, then trimmed to the real length: 16 bytes for MD5, 32 for
    // SHA-256, 64 for SHA-512.
    Data out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->context, out.data(), &size) != 1) return {};
    out.resize(size);
    return out;
}

std::unique_ptr<Digest> Digest::clone() const {
    if (state_->finished) return nullptr;
    auto* state = new State;
    state->context = EVP_MD_CTX_new();
    // Copies the live context, so the clone and the original go on independently from the same
    // point.
    if (!state->context || EVP_MD_CTX_copy_ex(state->context, state_->context) != 1) {
        EVP_MD_CTX_free(state->context);
        delete state;
        throw std::bad_alloc();
    }
    // The private constructor adopts the new state; both objects free their own context.
    return std::unique_ptr<Digest>(new Digest(state));
}

Data Digest::of(DigestAlgorithm algorithm, const void* bytes, std::size_t length) {
    Digest digest(algorithm);
    digest.update(bytes, length);
    return digest.finish();
}

std::optional<Data> Digest::ofFile(DigestAlgorithm algorithm, const std::filesystem::path& path,
                                   std::optional<std::size_t> limit) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) return std::nullopt;
    Digest digest(algorithm);
    std::vector<unsigned char> buffer(1 << 16);
    // No limit reads to end of file; with a limit of 100000 the loop reads 65536 bytes, then
    // 34464.
    std::size_t remaining = limit.value_or(SIZE_MAX);
    while (remaining > 0) {
        std::size_t want = std::min(buffer.size(), remaining);
        ssize_t got = ::read(fd.get(), buffer.data(), want);
        if (got < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // End of file before the limit ends normally, so a short file gives the digest of all of
        // it.
        if (got == 0) break;
        digest.update(buffer.data(), std::size_t(got));
        remaining -= std::size_t(got);
    }
    return digest.finish();
}

Data Digest::hmacSha256(std::string_view key, std::string_view message) {
    // A null key would mean "keep the previous key" to OpenSSL; an empty key is a real, empty key.
    static const unsigned char kEmpty = 0;
    const void* keyBytes = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
    // An empty message also points at kEmpty, so HMAC never receives a null pointer.
    const auto* messageBytes = message.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(message.data());
    Data out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), keyBytes, int(key.size()), messageBytes, message.size(), out.data(), &size)) return {};
    out.resize(size);
    return out;
}

std::string Digest::hex(const Data& bytes, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        // High nibble first: the byte 0xA5 becomes "a5", or "A5" with upper.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace platform
