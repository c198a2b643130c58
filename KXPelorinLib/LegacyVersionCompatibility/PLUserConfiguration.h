#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Value.h"

// A key-value store shared by every program and every user: one file per key in the layout's
// configuration-store folder, each value kept as upper-case hexadecimal of its UTF-8 bytes.
// It keeps no state of its own; every call goes to the file system.
//
// Keys are file names. A key that is empty, ".", "..", or holds "/" or NUL never names a file:
// reads give nothing and writes fail, so no key reaches outside the folder.
class PLUserConfiguration {
public:
    static PLUserConfiguration& sharedInstance();

    static std::optional<std::string> hexlify(const std::optional<std::string>& text);
    // Nothing when the text is not hexadecimal or the bytes are not UTF-8.
    static std::optional<std::string> unhexlify(const std::optional<std::string>& text);

    // Empty for a key that cannot name a file of the store.
    std::filesystem::path filePathForKey(const std::string& key) const;
    // Creates the folder when it is missing, then answers whether it exists.
    bool userConfigurationPathIsValid() const;

    std::optional<std::string> readRawValueFrom(const std::string& key) const;
    // An absent value deletes the key. A value replaces the file whole (temporary file, then rename),
    // so a failed write leaves the old value in place.
    bool writeRawValueTo(const std::string& key, const std::optional<std::string>& value) const;

    bool hasKey(const std::string& key) const;
    std::optional<std::string> stringValueForKey(const std::string& key) const;
    std::string stringValueForKey(const std::string& key, const std::string& defaultValue) const;
    bool booleanValueForKey(const std::string& key) const;
    bool booleanValueForKey(const std::string& key, bool defaultValue) const;
    std::int64_t integerValueForKey(const std::string& key) const;
    std::int64_t integerValueForKey(const std::string& key, std::int64_t defaultValue) const;

    bool removeKey(const std::string& key) const;

    bool setStringValue(const std::optional<std::string>& value, const std::string& key) const;
    bool setBooleanValue(bool value, const std::string& key) const;
    bool setIntegerValue(std::int64_t value, const std::string& key) const;
    // Stores the value's description; a null value deletes the key.
    bool setObject(const platform::Value& value, const std::string& key) const;

    // Nothing when the folder cannot be listed.
    std::optional<std::vector<std::string>> allKeys() const;

    PLUserConfiguration(const PLUserConfiguration&) = delete;
    PLUserConfiguration& operator=(const PLUserConfiguration&) = delete;

private:
    PLUserConfiguration() = default;
};
