#pragma once

// The lists a helper is given arrive on its standard input, never on the argument vector
// (which the kernel caps near 2 MiB): each list is its item count in decimal, then its items,
// and after the last list comes the end field "end" (subprocess::appendList, endLists). Every
// field is ended by a NUL byte, so an item may hold any byte but NUL. Only a whole input counts:
// one cut short (its writer gone between the steps a long input is written in) has no end field,
// and is refused like one with bytes after its end. Header-only and libc-only: the privileged
// helper links nothing else.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace helpers {

class ListInput {
public:
    // Far above any real request; past it the input is refused rather than read on.
    static constexpr std::size_t kLimit = std::size_t(1) << 30;
    // The end field: never read as a count, which is digits only.
    static constexpr std::string_view kEnd = "end";

    // Reads `fd` to its end once, at the first look at it. Nothing when the input cannot be
    // read, is too long, or does not hold a whole list at this point (the end field included).
    std::optional<std::vector<std::string>> next(int fd = STDIN_FILENO) {
        if (!ready(fd)) return std::nullopt;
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

    // The end field comes next: no further list.
    bool atEnd(int fd = STDIN_FILENO) { return ready(fd) && endsAt(at_); }

    // True when the input ends here, with its end field and nothing after it; also when it was
    // never read (a request that takes no list leaves its input alone).
    bool whole() const { return !loaded_ || (!broken_ && endsAt(at_) && at_ + kEnd.size() + 1 == data_.size()); }

private:
    bool ready(int fd) {
        if (!loaded_ && !load(fd)) broken_ = true;
        return !broken_;
    }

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

    bool endsAt(std::size_t at) const {
        return data_.size() - at > kEnd.size() && data_.compare(at, kEnd.size(), kEnd) == 0 &&
               data_[at + kEnd.size()] == '\0';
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
