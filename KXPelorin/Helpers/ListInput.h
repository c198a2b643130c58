#pragma once

// The lists a helper is given arrive on its standard input, never on the argument vector
// (which the kernel caps near 2 MiB): each list is its item count in decimal, then its items,
// every field ended by a NUL byte, so an item may hold any byte but NUL. Header-only and
// libc-only: the privileged helper links nothing else.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace helpers {

class ListInput {
public:
    // Far above any real request; past it the input is refused rather than read on.
    static constexpr std::size_t kLimit = std::size_t(1) << 30;

    // Reads `fd` to its end once, at the first list asked for. Nothing when the input cannot be
    // read, is too long, or does not hold a whole list at this point.
    std::optional<std::vector<std::string>> next(int fd = STDIN_FILENO) {
        if (!loaded_ && !load(fd)) broken_ = true;
        if (broken_) return std::nullopt;
        auto count = field();
        if (!count || count->empty() || count->size() > 12) return std::nullopt;
        std::size_t n = 0;
        for (char c : *count) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        // Every item takes at least its NUL: a count beyond that cannot be honest.
        if (n > data_.size() - at_) return std::nullopt;
        std::vector<std::string> items;
        items.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            auto item = field();
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        return items;
    }

    // True when every byte read has been taken by a list (or nothing was read).
    bool fullyUsed() const { return !loaded_ || at_ == data_.size(); }

private:
    bool load(int fd) {
        loaded_ = true;
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) return true;
            if (data_.size() + static_cast<std::size_t>(got) > kLimit) return false;
            data_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    std::optional<std::string> field() {
        const std::size_t end = data_.find('\0', at_);
        if (end == std::string::npos) return std::nullopt;
        std::string value = data_.substr(at_, end - at_);
        at_ = end + 1;
        return value;
    }

    std::string data_;
    std::size_t at_ = 0;
    bool loaded_ = false;
    bool broken_ = false;
};

}  // namespace helpers
