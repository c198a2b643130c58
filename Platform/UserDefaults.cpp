#include "UserDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "Bundle.h"
#include "Clock.h"
#include "Diagnostics.h"
#include "Error.h"
#include "Layout.h"
#include "PropertyList.h"
#include "UniqueFd.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// What identifies one version of the file: a writer always renames a new file into place.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t mtimeNs = 0;
    off_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return FileStamp{true, st.st_dev, st.st_ino,
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, st.st_size};
}

// A domain becomes a file name, so it must stay a single harmless component.
bool isValidDomain(const std::string& domain) {
    return !domain.empty() && domain != "." && domain.find('/') == std::string::npos &&
           domain.find("..") == std::string::npos && domain.find('\0') == std::string::npos;
}

// The folder may not exist yet, but whatever part of it exists must be folders.
bool folderCanHold(const fs::path& folder) {
    if (folder.empty() || !folder.is_absolute()) return false;
    for (fs::path p = folder;; p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
        if (errno != ENOENT) return false;
        if (p == p.parent_path()) return false;
    }
}

// The file cannot hold nulls; dropping them here keeps this process's view equal to the file's.
void dropNulls(Value& value) {
    if (auto* array = value.get<Array>()) {
        std::erase_if(*array, [](const Value& v) { return v.isNull(); });
        for (auto& item : *array) dropNulls(item);
    } else if (auto* dict = value.get<Dict>()) {
        std::erase_if(*dict, [](const auto& member) { return member.second.isNull(); });
        for (auto& [key, member] : *dict) dropNulls(member);
    }
}

std::string utcStamp() {
    const std::time_t t = std::chrono::system_clock::to_time_t(Clock::current().now());
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// Holds the exclusive lock on the sidecar file for as long as it lives.
class FileLock {
public:
    explicit FileLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (!fd_.ok()) {
            error_ = errno;
            return;
        }
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            fd_.reset();
            return;
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return fd_.ok(); }
    int error() const { return error_; }

private:
    UniqueFd fd_;  // closing it releases the lock
    int error_ = 0;
};

}  // namespace

struct UserDefaults::Store {
    explicit Store(fs::path file) : path(std::move(file)), lockPath(path.string() + ".lock") {}

    const fs::path path;
    const fs::path lockPath;
    std::mutex mutex;
    Dict onDisk;                                          // the file as last read or written
    std::map<std::string, std::optional<Value>> pending;  // changes not on disk yet; nullopt removes
    Dict values;                                          // onDisk with pending applied
    FileStamp stamp;
    bool loaded = false;
    std::vector<std::pair<DiagnosticLevel, std::string>> reports;  // sent once the mutex is released

    // Holds the mutex; reports raised meanwhile go out after it is released, so a diagnostic
    // sink that reads defaults itself cannot deadlock.
    class Access {
    public:
        explicit Access(Store& store) : store_(store), lock_(store.mutex) {}
        ~Access() {
            auto reports = std::move(store_.reports);
            store_.reports.clear();
            lock_.unlock();
            for (auto& [level, message] : reports) diagnose(level, message);
        }
        Store* operator->() { return &store_; }

    private:
        Store& store_;
        std::unique_lock<std::mutex> lock_;
    };

    void report(DiagnosticLevel level, std::string message) { reports.emplace_back(level, std::move(message)); }

    void applyPending() {
        values = onDisk;
        for (const auto& [key, change] : pending) {
            if (change) values[key] = *change;
            else values.erase(key);
        }
    }

    enum class ReadOutcome { ok, corrupt, failed };

    // Reads the file into onDisk; a missing file is an empty domain.
    ReadOutcome readFile(Error& error) {
        const FileStamp now = stampOf(path);
        if (!now.exists) {
            onDisk.clear();
            stamp = now;
            return ReadOutcome::ok;
        }
        auto parsed = PropertyList::readFile(path);
        if (!parsed.ok()) {
            error = parsed.error();
            if (error.domain == kCocoaErrorDomain && error.code == 3840) return ReadOutcome::corrupt;
            if (error.domain == kCocoaErrorDomain && error.code == kFileNoSuchFileErrorCode) {
                onDisk.clear();
                stamp = {};
                return ReadOutcome::ok;
            }
            return ReadOutcome::failed;
        }
        auto* dict = parsed->get<Dict>();
        if (!dict) {
            error = Error{kCocoaErrorDomain, 3840, "the defaults file does not hold a dictionary"};
            return ReadOutcome::corrupt;
        }
        onDisk = std::move(*dict);
        stamp = now;
        return ReadOutcome::ok;
    }

    // Without the lock: a writer renames whole files into place, so any version read is complete.
    // A corrupt file reads as empty here; the next write sets it aside.
    void refresh() {
        const FileStamp now = stampOf(path);
        if (loaded && now == stamp) return;
        Error error;
        switch (readFile(error)) {
        case ReadOutcome::ok: break;
        case ReadOutcome::corrupt:
            onDisk.clear();
            stamp = now;
            break;
        case ReadOutcome::failed:
            if (!loaded) report(DiagnosticLevel::warning, "cannot read user defaults: " + error.description());
            onDisk.clear();
            stamp = now;
            break;
        }
        loaded = true;
        applyPending();
    }

    bool setAside(const Error& why) {
        const std::string base = path.string() + ".corrupt-" + utcStamp();
        std::string target = base;
        for (int n = 1; fs::exists(target) && n < 1000; ++n) target = base + "-" + std::to_string(n);
        if (::rename(path.c_str(), target.c_str()) != 0) {
            report(DiagnosticLevel::error, "cannot set aside the corrupt user defaults file " + path.string() +
                                               ": " + Error::fromErrno(errno).description());
            return false;
        }
        report(DiagnosticLevel::error, "user defaults file " + path.string() + " was corrupt (" + why.description() +
                                           "); kept as " + target + ", starting empty");
        return true;
    }

    // Writes this process's pending changes over the current file. Caller holds the mutex.
    bool flush() {
        if (pending.empty()) return true;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) {
            report(DiagnosticLevel::error,
                   "cannot create the user defaults folder " + path.parent_path().string() + ": " + ec.message());
            return false;
        }
        FileLock lock(lockPath);
        if (!lock.locked()) {
            report(DiagnosticLevel::error,
                   "cannot lock " + lockPath.string() + ": " + Error::fromErrno(lock.error()).description());
            return false;
        }
        // Always re-read under the lock: a stamp can repeat when an inode number is reused
        // within one timestamp tick, and a stale base would undo another process's change.
        Error error;
        switch (readFile(error)) {
        case ReadOutcome::ok: break;
        case ReadOutcome::corrupt:
            if (!setAside(error)) return false;
            onDisk.clear();
            break;
        case ReadOutcome::failed:
            // Never replace a file that could not be read: its values would be lost.
            report(DiagnosticLevel::error, "cannot read user defaults before writing: " + error.description());
            return false;
        }
        loaded = true;
        applyPending();
        auto written = PropertyList::writeFile(path, Value(values));
        if (!written.ok()) {
            report(DiagnosticLevel::error, "cannot write user defaults: " + written.error().description());
            return false;
        }
        pending.clear();
        onDisk = values;
        stamp = stampOf(path);
        return true;
    }

    void change(const std::string& key, std::optional<Value> value) {
        pending[key] = std::move(value);
        applyPending();
        flush();
    }
};

std::shared_ptr<UserDefaults::Store> UserDefaults::storeFor(const fs::path& file) {
    static std::mutex mutex;
    static std::map<fs::path, std::weak_ptr<Store>> stores;
    std::lock_guard guard(mutex);
    auto& slot = stores[file];
    auto store = slot.lock();
    if (!store) {
        store = std::make_shared<Store>(file);
        slot = store;
    }
    return store;
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static std::mutex mutex;
    static std::shared_ptr<UserDefaults> shared;
    {
        std::lock_guard guard(mutex);
        if (shared) return shared;
    }
    // Built outside the lock: resolving the bundle may report through a sink that asks for defaults.
    auto bundle = Bundle::main();
    auto created = std::make_shared<UserDefaults>(bundle ? bundle->identifier() : std::string());
    std::lock_guard guard(mutex);
    if (!shared) shared = std::move(created);
    return shared;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& name) {
    return std::make_shared<UserDefaults>(name);
}

UserDefaults::UserDefaults(std::string domain) : domain_(std::move(domain)) {
    if (!isValidDomain(domain_)) {
        diagnose(DiagnosticLevel::warning, "user defaults domain \"" + domain_ + "\" cannot be opened");
        return;
    }
    const fs::path folder = Layout::userDefaultsFolder();
    if (!folderCanHold(folder)) {
        diagnose(DiagnosticLevel::warning, "user defaults folder \"" + folder.string() + "\" for \"" + domain_ +
                                               "\" cannot be used");
        return;
    }
    path_ = folder.lexically_normal() / (domain_ + ".plist");
    store_ = storeFor(path_);
}

UserDefaults::~UserDefaults() = default;

Value UserDefaults::object(const std::string& key) const {
    if (!store_) return {};
    Store::Access store(*store_);
    store->refresh();
    auto it = store->values.find(key);
    return it == store->values.end() ? Value() : it->second;
}

bool UserDefaults::contains(const std::string& key) const { return !object(key).isNull(); }

void UserDefaults::set(const std::string& key, Value value) {
    if (!store_) return;
    if (value.isNull()) {
        remove(key);
        return;
    }
    dropNulls(value);
    Store::Access(*store_)->change(key, std::move(value));
}

void UserDefaults::remove(const std::string& key) {
    if (store_) Store::Access(*store_)->change(key, std::nullopt);
}

bool UserDefaults::boolForKey(const std::string& key) const { return object(key).toBool(false); }

std::int64_t UserDefaults::integerForKey(const std::string& key) const { return object(key).toInt(0); }

double UserDefaults::doubleForKey(const std::string& key) const { return object(key).toDouble(0); }

std::string UserDefaults::stringForKey(const std::string& key) const { return object(key).toString({}); }

std::optional<Date> UserDefaults::dateForKey(const std::string& key) const {
    const Value v = object(key);
    if (const auto* date = v.get<Date>()) return *date;
    return std::nullopt;
}

Data UserDefaults::dataForKey(const std::string& key) const {
    Value v = object(key);
    if (auto* data = v.get<Data>()) return std::move(*data);
    return {};
}

Array UserDefaults::arrayForKey(const std::string& key) const {
    Value v = object(key);
    if (auto* array = v.get<Array>()) return std::move(*array);
    return {};
}

Dict UserDefaults::dictionaryForKey(const std::string& key) const {
    Value v = object(key);
    if (auto* dict = v.get<Dict>()) return std::move(*dict);
    return {};
}

Dict UserDefaults::dictionaryRepresentation() const {
    if (!store_) return {};
    Store::Access store(*store_);
    store->refresh();
    return store->values;
}

bool UserDefaults::synchronize() {
    if (!store_) return false;
    Store::Access store(*store_);
    store->refresh();
    return store->flush();
}

}  // namespace platform
