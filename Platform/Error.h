#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace platform {

inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";
// The code callers test for "access denied".
inline constexpr std::int64_t kNoPermissionErrorCode = 513;
inline constexpr std::int64_t kFileNoSuchFileErrorCode = 4;

struct Error {
    std::string domain;
    std::int64_t code = 0;
    std::string message;

    // EACCES and EPERM become the Cocoa "no permission" error 513; ENOENT becomes Cocoa 4;
    // every other errno stays a POSIX error with its own number.
    static Error fromErrno(int err, const std::string& context = {});

    bool isPermissionDenied() const { return domain == kCocoaErrorDomain && code == kNoPermissionErrorCode; }
    std::string description() const;  // "<message> (<domain> <code>)"
    bool operator==(const Error&) const = default;
};

// A value or the error that prevented it.
template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool failed_ = false;
};

}  // namespace platform
