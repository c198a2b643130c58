/*
 * Pairs a standardised path record with a snapshot of its attributes, and classifies file names by
 * extension. Both constructors go through setFile, so attributes are read when a record is made
 * and again only when setFile is called; removeHomeRedirection changes the path but keeps the old
 * snapshot. One mutex guards the path and the snapshot together. Accessors either copy a value out
 * under that mutex or call file(), which returns a copy, so path queries run without the lock.
 * Classification tests the extension against one case-insensitive expression per Type bit,
 * compiled per layout on first use.
 */
#include "SimpleFile.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <regex>

#include "Platform/Clock.h"
#include "Platform/FileKinds.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"

namespace {

namespace fs = std::filesystem;

// Built when the program loads, so every thread sees the same list.
const std::vector<std::string> kResourceKeys = {
    SimpleFile::isReadableKey,    SimpleFile::isWritableKey,     SimpleFile::isRegularFileKey,
    SimpleFile::isDirectoryKey,   SimpleFile::isAliasFileKey,    SimpleFile::isSymbolicLinkKey,
    SimpleFile::fileSizeKey,      SimpleFile::creationDateKey,   SimpleFile::contentModificationDateKey,
    SimpleFile::contentAccessDateKey,
};

// The Type bits in the order the compiled expressions are indexed: position i of typeExpressions()
// belongs to kTypes[i].
constexpr SimpleFile::Type kTypes[] = {SimpleFile::document, SimpleFile::image, SimpleFile::audio,
                                       SimpleFile::video,    SimpleFile::archive, SimpleFile::installer};
// compile() passes each Type bit to the platform as a platform::FileClass; this checks that the
// first and last bits equal the platform's class numbers.
static_assert(std::uint32_t{SimpleFile::document} == platform::documentClass &&
              std::uint32_t{SimpleFile::installer} == platform::installerClass);

using TypeExpressions = std::array<std::regex, std::size(kTypes)>;

// Builds one alternation per Type from the layout's extension list, e.g. the extensions zip and
// tar give \b(?:zip|tar)\b, matched without regard to case.
TypeExpressions compile(platform::LayoutKind layout) {
    TypeExpressions compiled;
    for (std::size_t i = 0; i < std::size(kTypes); ++i) {
        std::string alternatives;
        for (const auto& extension : platform::FileKinds::extensionsOfClass(platform::FileClass(kTypes[i]), layout))
            alternatives += (alternatives.empty() ? "" : "|") + extension;
        // The word boundaries make a pattern match a whole word rather than a piece of one, so
        // "gzip" does not match zip; icase makes "JPG" match jpg.
        compiled[i] = std::regex("\\b(?:" + alternatives + ")\\b", std::regex::ECMAScript | std::regex::icase);
    }
    return compiled;
}

// One list per class and layout, compiled on the first classification; a function-local static
// is initialised once, safely.
const TypeExpressions& typeExpressions() {
    static const TypeExpressions macos = compile(platform::LayoutKind::macos);
    static const TypeExpressions linux = compile(platform::LayoutKind::linux);
    // Both sets are compiled on the first call whichever layout is in use, and Layout::kind() is
    // asked again on every call.
    return platform::Layout::kind() == platform::LayoutKind::macos ? macos : linux;
}

// Seconds since the clock's epoch as a double, so fractions of a second are kept.
platform::Date toDate(platform::Clock::WallTime time) {
    return {std::chrono::duration<double>(time.time_since_epoch()).count()};
}

// Yields nothing when the path is empty or its attributes cannot be read. Readability and
// writability come from the manager; every other value comes from the single attributes read.
std::optional<platform::Dict> readResourceValues(const fs::path& path) {
    if (path.empty()) return std::nullopt;
    const auto& manager = platform::FileManager::defaultManager();
    const auto attributes = manager.attributesOfItem(path, false);
    if (!attributes) return std::nullopt;

    platform::Dict values;
    values[SimpleFile::isReadableKey] = manager.isReadable(path);
    values[SimpleFile::isWritableKey] = manager.isWritable(path);
    values[SimpleFile::isRegularFileKey] = attributes->isRegularFile();
    values[SimpleFile::isDirectoryKey] = attributes->isDirectory();
    // A symbolic link is this system's alias.
    values[SimpleFile::isAliasFileKey] = attributes->isSymlink();
    values[SimpleFile::isSymbolicLinkKey] = attributes->isSymlink();
    // Directories get no size entry, so fileSize() reports 0 for them.
    if (!attributes->isDirectory())
        values[SimpleFile::fileSizeKey] = static_cast<std::int64_t>(attributes->size);
    // The creation time is optional in the attributes; without it the key stays absent and
    // fileCreationDate() gives nothing.
    if (attributes->created) values[SimpleFile::creationDateKey] = toDate(*attributes->created);
    values[SimpleFile::contentModificationDateKey] = toDate(attributes->modified);
    values[SimpleFile::contentAccessDateKey] = toDate(attributes->accessed);
    return values;
}

std::string extensionOf(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

}  // namespace

const std::vector<std::string>& SimpleFile::resourceKeys() { return kResourceKeys; }

// A new record already holds its attribute snapshot, because both path constructors run setFile.
SimpleFile::SimpleFile(const std::string& path) { setFile(SimpleCoreFile(path)); }

SimpleFile::SimpleFile(const fs::path& url) { setFile(SimpleCoreFile(url)); }

// Only the source is locked; the object being built is not yet visible to any other thread.
SimpleFile::SimpleFile(const SimpleFile& other) {
    std::lock_guard guard(other.mutex_);
    file_ = other.file_;
    metaInformation_ = other.metaInformation_;
}

SimpleFile& SimpleFile::operator=(const SimpleFile& other) {
    if (this == &other) return *this;
    // scoped_lock takes both mutexes without deadlock even when two threads assign two objects to
    // each other in opposite directions; the self check above keeps it from locking one mutex
    // twice.
    std::scoped_lock guard(mutex_, other.mutex_);
    file_ = other.file_;
    metaInformation_ = other.metaInformation_;
    return *this;
}

SimpleCoreFile SimpleFile::file() const {
    std::lock_guard guard(mutex_);
    return file_;
}

void SimpleFile::setFile(const SimpleCoreFile& file) {
    // The disk is read before the lock is taken, so readers are not held up by file-system calls;
    // the path and the snapshot are then replaced together, so no reader sees one without the
    // other.
    auto values = readResourceValues(file.path());
    std::lock_guard guard(mutex_);
    file_ = file;
    metaInformation_ = std::move(values);
}

std::optional<platform::Dict> SimpleFile::metaInformation() const {
    std::lock_guard guard(mutex_);
    return metaInformation_;
}

// Only the path changes; metaInformation_ still describes the item as it was read at the old path.
SimpleFile& SimpleFile::removeHomeRedirection() {
    std::lock_guard guard(mutex_);
    file_.removeHomeRedirection();
    return *this;
}

// These go through file(), which copies the record under the lock, so the path work itself runs
// unlocked.
bool SimpleFile::isChildOfString(const std::string& folder) const { return file().isChildOfString(folder); }
bool SimpleFile::isChildOfUrl(const fs::path& folder) const { return file().isChildOfUrl(folder); }
bool SimpleFile::isValid() const { return file().isValid(); }
std::string SimpleFile::fileName() const { return file().fileName(); }
std::string SimpleFile::filePath() const { return file().filePath(); }
std::string SimpleFile::filePathWithoutHomeRedirection() const { return file().filePathWithoutHomeRedirection(); }
fs::path SimpleFile::filePathUrl() const { return file().filePathUrl(); }
fs::path SimpleFile::filePathUrlWithoutHomeRedirection() const {
    return file().filePathUrlWithoutHomeRedirection();
}

// A missing snapshot or a missing key reads as false; otherwise the stored value goes through
// toBool with false as its fallback.
bool SimpleFile::boolValue(const std::string& key) const {
    std::lock_guard guard(mutex_);
    if (!metaInformation_) return false;
    const auto it = metaInformation_->find(key);
    return it != metaInformation_->end() && it->second.toBool(false);
}

std::optional<platform::Date> SimpleFile::dateValue(const std::string& key) const {
    std::lock_guard guard(mutex_);
    if (!metaInformation_) return std::nullopt;
    const auto it = metaInformation_->find(key);
    if (it == metaInformation_->end()) return std::nullopt;
    // Only a value stored as platform::Date counts; any other kind gives nothing.
    if (const auto* date = it->second.get<platform::Date>()) return *date;
    return std::nullopt;
}

bool SimpleFile::isReadable() const { return boolValue(isReadableKey); }
bool SimpleFile::isWritable() const { return boolValue(isWritableKey); }
bool SimpleFile::isFile() const { return boolValue(isRegularFileKey); }
bool SimpleFile::isDirectory() const { return boolValue(isDirectoryKey); }
// readResourceValues fills both keys from the same link flag, so either one decides.
bool SimpleFile::isAliasOrLink() const { return boolValue(isAliasFileKey) || boolValue(isSymbolicLinkKey); }

std::uint64_t SimpleFile::fileSize() const {
    std::lock_guard guard(mutex_);
    if (!metaInformation_) return 0;
    const auto it = metaInformation_->find(fileSizeKey);
    // No snapshot, or no size key as for a directory, gives 0.
    return it == metaInformation_->end() ? 0 : static_cast<std::uint64_t>(it->second.toInt(0));
}

std::optional<platform::Date> SimpleFile::fileCreationDate() const { return dateValue(creationDateKey); }
std::optional<platform::Date> SimpleFile::fileModificationDate() const {
    return dateValue(contentModificationDateKey);
}
std::optional<platform::Date> SimpleFile::fileAccessDate() const { return dateValue(contentAccessDateKey); }

// Each unit is 1024 times the last and values are printed with two decimals: 1023 stays "1023 B",
// while 1536 is below miB and prints 1536 / 1024 as "1.50 KiB".
std::string SimpleFile::humanReadableFileSize() const {
    const std::uint64_t size = fileSize();
    constexpr std::uint64_t kiB = 1024, miB = kiB * 1024, giB = miB * 1024, tiB = giB * 1024;
    char text[64];
    if (size < kiB)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(size));
    else if (size < miB)
        std::snprintf(text, sizeof text, "%.2lf KiB", static_cast<double>(size) / kiB);
    else if (size < giB)
        std::snprintf(text, sizeof text, "%.2lf MiB", static_cast<double>(size) / miB);
    else if (size < tiB)
        std::snprintf(text, sizeof text, "%.2lf GiB", static_cast<double>(size) / giB);
    else
        std::snprintf(text, sizeof text, "%.2lf TiB", static_cast<double>(size) / tiB);
    return text;
}

// Only the name's extension is used; the attribute snapshot is not consulted.
std::uint32_t SimpleFile::fileType() const {
    if (!isValid()) return 0;
    return fileTypeForName(fileName());
}

// The text after the last dot is the extension, so "photo.JPG" gives "JPG" and a name without a
// dot gives empty text. Several bits are set when an extension appears in more than one class
// list.
std::uint32_t SimpleFile::fileTypeForName(const std::string& fileName) {
    const std::string extension = extensionOf(fileName);
    std::uint32_t mask = 0;
    const auto& expressions = typeExpressions();
    for (std::size_t i = 0; i < std::size(kTypes); ++i)
        if (std::regex_search(extension, expressions[i])) mask |= kTypes[i];
    return mask;
}

bool SimpleFile::isFileType(std::uint32_t mask) const {
    if (!isValid()) return false;
    // Every bit of the mask must be set: with fileType() equal to image|archive, the mask image
    // passes and image|video fails. A mask of 0 passes for any valid record.
    return (fileType() & mask) == mask;
}
