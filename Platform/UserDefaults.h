#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Value.h"

namespace platform {

// User defaults: one XML property list per domain, `<userDefaultsFolder>/<domain>.plist`.
// Every change is written through at once under an exclusive lock on `<file>.lock`, merged over
// what other processes wrote meanwhile; reads notice a file another process replaced. Objects
// of the same domain in one process share their values. A corrupt file is set aside as
// `<file>.corrupt-<yyyyMMdd'T'HHmmss'Z'>` (reported) and the domain starts empty.
// A domain that cannot be opened (an empty name, one with '/' or "..", a defaults folder that is
// missing from the layout or is not a folder) reads nothing and writes nothing.
// Thread-safe.
class UserDefaults {
public:
    // The main bundle's domain; shared by every caller in the process.
    static std::shared_ptr<UserDefaults> standard();
    // A named suite shared by several programs. Never null; see above for names that cannot be opened.
    static std::shared_ptr<UserDefaults> suite(const std::string& name);

    explicit UserDefaults(std::string domain);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& domain() const { return domain_; }
    // Empty when the domain cannot be opened.
    const std::filesystem::path& filePath() const { return path_; }
    bool isUsable() const { return store_ != nullptr; }

    // Null when absent.
    Value object(const std::string& key) const;
    bool contains(const std::string& key) const;
    // Setting a null value removes the key. Dictionary members and array items that are null
    // cannot be stored and are left out.
    void set(const std::string& key, Value value);
    void remove(const std::string& key);

    // Lenient, in the manner of user defaults: numbers convert; absent gives false, 0 or empty.
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::string stringForKey(const std::string& key) const;
    // Only values of that very type; anything else gives nullopt or empty.
    std::optional<Date> dateForKey(const std::string& key) const;
    Data dataForKey(const std::string& key) const;
    Array arrayForKey(const std::string& key) const;
    Dict dictionaryForKey(const std::string& key) const;

    Dict dictionaryRepresentation() const;
    // Picks up other processes' changes and retries writes that failed; false while a change
    // of this process is not on disk (or the domain cannot be opened).
    bool synchronize();

private:
    struct Store;
    static std::shared_ptr<Store> storeFor(const std::filesystem::path& file);

    std::string domain_;
    std::filesystem::path path_;
    std::shared_ptr<Store> store_;
};

}  // namespace platform
