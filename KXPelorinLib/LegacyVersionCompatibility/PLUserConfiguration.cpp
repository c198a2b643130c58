/*
 * Implements the file-per-key store. filePathForKey maps each key to a file in the
 * configuration-store folder. Values are hex-encoded on write, and decoded and checked for UTF-8
 * on read. The typed getters and setters convert to and from that text. Every write goes through
 * replaceFile, which creates a uniquely named temporary file in the same folder and renames it
 * over the target, so writeRawValueTo makes sure the folder exists first. allKeys hides those
 * temporary files by their prefix.
 */
#include "PLUserConfiguration.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <system_error>

#include "PLLib/Logs/PLLog.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"
#include "Platform/UniqueFd.h"
#include "Platform/Utf8.h"

namespace {

namespace fs = std::filesystem;

// Names of our own temporary files while a value is being replaced; never a key.
constexpr std::string_view kTemporaryPrefix = ".kxp-store-";

// A key must be a single path component, because "/" or ".." could reach outside the folder. The
// temporary prefix is refused so that no key collides with replaceFile's files or is hidden by
// allKeys.
bool isSafeKey(const std::string& key) {
    if (key.empty() || key == "." || key == "..") return false;
    if (key.find('/') != std::string::npos || key.find('\0') != std::string::npos) return false;
    return key.rfind(kTemporaryPrefix, 0) != 0;
}

// Returns -1 for anything that is not a hex digit, so unhexlify can reject the text. Lower case is
// accepted, though hexlify writes only upper case.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Text to Boolean as the platform reads it: white space, a sign, leading zeros, then Y, T or 1-9.
bool textToBoolean(const std::string& text) {
    // For example, " -007" skips the blank, the sign and the zeros, then sees '7' and gives true.
    // "000" reaches the end and gives false, as does "no".
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// The leading decimal number, saturated to 32 bits; 0 when there is none.
std::int32_t textToInt32(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t magnitude = 0;
    // The magnitude is capped at INT_MAX + 1 on each digit, so any number of digits never
    // overflows 64 bits, and "-2147483648" still comes out exact. "99999999999" caps and then
    // clamps to 2147483647.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > std::int64_t{INT_MAX} + 1) magnitude = std::int64_t{INT_MAX} + 1;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// Scalars are stored as plain text, which the integer and Boolean getters can parse back; any
// other value is stored as JSON.
std::string describe(const platform::Value& value) {
    if (value.is<std::string>() || value.is<std::int64_t>() || value.is<double>() || value.is<bool>())
        return value.toString();
    return value.toJson();
}

std::string errnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// Writes the content next to the target and renames it over the target, so readers in other
// processes see the old or the new value and a failure never loses the old one.
int replaceFile(const fs::path& target, std::string_view content) {
    // The process id and a shared counter make names unique across processes and threads. O_EXCL
    // with a retry on EEXIST skips leftover files; after 100 taken names the call gives up with
    // EEXIST.
    static std::atomic<unsigned> counter{0};
    const fs::path folder = target.parent_path();
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder / (std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
                              std::to_string(counter.fetch_add(1)));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Any error other than a taken name ends the attempt at once, before a file is created.
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;

    int err = platform::writeAll(fd, content);
    // The content is flushed before the rename, so the target never names a file whose bytes are
    // not yet on disk. A close error is reported only when nothing failed before it.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) err = errno;
    // The rename is the last step, so on any failure the target still holds its old value and only
    // the temporary file has to go.
    if (err != 0) {
        ::unlink(temporary.c_str());
        return err;
    }
    // Flushing the folder makes the rename durable. Failures here are not reported, since the new
    // value is already in place.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return 0;
}

}  // namespace

PLUserConfiguration& PLUserConfiguration::sharedInstance() {
    static PLUserConfiguration instance;
    return instance;
}

// Each byte becomes two upper-case digits, high half first: "A" becomes "41". An empty string
// stays empty, and nothing passes through as nothing.
std::optional<std::string> PLUserConfiguration::hexlify(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(text->size() * 2);
    for (const char c : *text) {
        const auto byte = static_cast<unsigned char>(c);
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0F]);
    }
    return hex;
}

std::optional<std::string> PLUserConfiguration::unhexlify(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string bytes;
    bytes.reserve(text->size() / 2 + 1);
    for (std::size_t i = 0; i < text->size(); i += 2) {
        const int high = hexValue((*text)[i]);
        if (high < 0) return std::nullopt;
        // A lone final digit of odd-length text becomes a byte of its own value: "414" gives the
        // bytes 0x41 and 0x04.
        if (i + 1 == text->size()) {
            bytes.push_back(static_cast<char>(high));
            break;
        }
        const int low = hexValue((*text)[i + 1]);
        if (low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high << 4 | low));
    }
    // The decoded bytes must be valid UTF-8, or the value reads as nothing.
    if (!platform::utf8::isValid(bytes)) return std::nullopt;
    return bytes;
}

fs::path PLUserConfiguration::filePathForKey(const std::string& key) const {
    const fs::path folder = platform::Layout::configurationStore();
    // An empty path means refusal, either because the folder is not configured or because the key
    // is unsafe. Callers check for it.
    if (folder.empty() || !isSafeKey(key)) return {};
    return folder / key;
}

bool PLUserConfiguration::userConfigurationPathIsValid() const {
    const fs::path folder = platform::Layout::configurationStore();
    if (folder.empty()) return false;
    std::error_code ec;
    // An existing folder answers at once. Otherwise its parents are created too, and the result is
    // checked again.
    if (fs::is_directory(folder, ec)) return true;
    fs::create_directories(folder, ec);
    if (ec) {
        PLLog::error("The configuration store folder " + folder.string() + " cannot be created: " + ec.message());
        return false;
    }
    return fs::is_directory(folder, ec);
}

std::optional<std::string> PLUserConfiguration::readRawValueFrom(const std::string& key) const {
    const fs::path file = filePathForKey(key);
    if (file.empty()) return std::nullopt;
    auto content = platform::FileManager::defaultManager().contentsOfFile(file);
    if (!content) {
        const auto& error = content.error();
        // A missing file, or a path component that is not a folder (ENOTDIR), means "no value" and
        // is not logged; any other read error is logged.
        const bool missing = error.code == platform::kFileNoSuchFileErrorCode ||
                             (error.domain == platform::kPosixErrorDomain && error.code == ENOTDIR);
        if (!missing) PLLog::warning("The configuration value cannot be read: " + error.description());
        return std::nullopt;
    }
    // This checks the raw file text, which should be hex digits; unhexlify then checks the decoded
    // bytes again.
    if (!platform::utf8::isValid(*content)) return std::nullopt;
    return *content;
}

bool PLUserConfiguration::writeRawValueTo(const std::string& key, const std::optional<std::string>& value) const {
    // The key is checked first, so a refused key never causes the folder to be created.
    if (!isSafeKey(key)) {
        PLLog::error("The configuration store refuses the key \"" + key + "\": it is not a plain file name");
        return false;
    }
    if (!userConfigurationPathIsValid()) return false;
    const fs::path file = filePathForKey(key);
    if (!value) return removeKey(key);
    // value is present here, so hexlify always returns text and the dereference holds.
    if (const int err = replaceFile(file, *hexlify(value))) {
        PLLog::error("The configuration value " + file.string() + " cannot be written: " + errnoText(err));
        return false;
    }
    return true;
}

bool PLUserConfiguration::hasKey(const std::string& key) const {
    const auto raw = readRawValueFrom(key);
    // This looks at the raw file without decoding it, so a non-empty file that does not decode
    // still counts as a key, while an empty file does not.
    return raw && !raw->empty();
}

std::optional<std::string> PLUserConfiguration::stringValueForKey(const std::string& key) const {
    return unhexlify(readRawValueFrom(key));
}

std::string PLUserConfiguration::stringValueForKey(const std::string& key, const std::string& defaultValue) const {
    auto value = stringValueForKey(key);
    // A stored empty string falls back to the default, just like a missing key.
    return value && !value->empty() ? *value : defaultValue;
}

bool PLUserConfiguration::booleanValueForKey(const std::string& key) const {
    const auto value = stringValueForKey(key);
    return value && textToBoolean(*value);
}

bool PLUserConfiguration::booleanValueForKey(const std::string& key, bool defaultValue) const {
    const auto value = stringValueForKey(key);
    return value && !value->empty() ? textToBoolean(*value) : defaultValue;
}

std::int64_t PLUserConfiguration::integerValueForKey(const std::string& key) const {
    const auto value = stringValueForKey(key);
    // Results lie in the 32-bit range: a stored 5000000000 reads as 2147483647.
    return value ? textToInt32(*value) : 0;
}

std::int64_t PLUserConfiguration::integerValueForKey(const std::string& key, std::int64_t defaultValue) const {
    const auto value = stringValueForKey(key);
    return value && !value->empty() ? textToInt32(*value) : defaultValue;
}

bool PLUserConfiguration::removeKey(const std::string& key) const {
    const fs::path file = filePathForKey(key);
    if (file.empty()) {
        PLLog::error("The configuration store refuses the key \"" + key + "\": it is not a plain file name");
        return false;
    }
    // A file that is already gone counts as removed, so removing a key twice returns true both
    // times.
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) return true;
    PLLog::error("The configuration value " + file.string() + " cannot be removed: " + errnoText(errno));
    return false;
}

bool PLUserConfiguration::setStringValue(const std::optional<std::string>& value, const std::string& key) const {
    return writeRawValueTo(key, value);
}

bool PLUserConfiguration::setBooleanValue(bool value, const std::string& key) const {
    // "1" and "0" are exactly what textToBoolean reads back as true and false.
    return writeRawValueTo(key, std::string(value ? "1" : "0"));
}

bool PLUserConfiguration::setIntegerValue(std::int64_t value, const std::string& key) const {
    return writeRawValueTo(key, std::to_string(value));
}

bool PLUserConfiguration::setObject(const platform::Value& value, const std::string& key) const {
    // A null value takes the removal path through writeRawValueTo, so the key is checked and the
    // folder ensured as for any write.
    if (value.isNull()) return writeRawValueTo(key, std::nullopt);
    return writeRawValueTo(key, describe(value));
}

std::optional<std::vector<std::string>> PLUserConfiguration::allKeys() const {
    const fs::path folder = platform::Layout::configurationStore();
    if (folder.empty()) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> keys;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An error partway through the listing gives nothing rather than a partial list.
        if (ec) return std::nullopt;
        std::string name = it->path().filename().string();
        if (name.rfind(kTemporaryPrefix, 0) != 0) keys.push_back(std::move(name));
    }
    if (ec) return std::nullopt;
    // Sorted, since the directory's own order is unspecified.
    std::sort(keys.begin(), keys.end());
    return keys;
}
