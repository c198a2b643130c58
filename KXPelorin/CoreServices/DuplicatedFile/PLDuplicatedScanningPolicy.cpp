/*
 * Holds the scanner's skip rules: plain flags switch each rule on, while the three lists and the
 * predicate sit behind one mutex and are handed out as copies, so a caller can iterate or call
 * them without holding the lock. description() reads the flags and these copies to build a summary
 * for the log.
 */
#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicatedScanningPolicy.h"

#include <utility>

namespace {

const char* yesNo(bool value) { return value ? "YES" : "NO"; }

// Puts each item on its own line, indented four spaces, with a comma after all but the last,
// between an opening and a closing line: "a" and "b" with "(" and ")" give the lines "(", "
// a,", "    b", ")"; an empty container gives the two brackets around an empty line.
template <class Container> std::string listText(const Container& items, const char* open, const char* close) {
    std::string text = open;
    text += "\n";
    bool first = true;
    for (const auto& item : items) {
        if (!first) text += ",\n";
        text += "    " + item;
        first = false;
    }
    return text + "\n" + close;
}

}  // namespace

// The default predicate accepts every path, so usePredicate with no predicate set filters nothing.
PLDuplicatedScanningPolicy::PLDuplicatedScanningPolicy()
    : predicate_([](const std::filesystem::path&) { return true; }) {}

// Each getter copies under the lock and each setter moves its argument in under it, so a reader
// never sees a half-replaced collection.
std::vector<std::string> PLDuplicatedScanningPolicy::excludedDirectories() const {
    std::lock_guard guard(mutex_);
    return excludedDirectories_;
}

void PLDuplicatedScanningPolicy::setExcludedDirectories(std::vector<std::string> folders) {
    std::lock_guard guard(mutex_);
    excludedDirectories_ = std::move(folders);
}

std::set<std::string> PLDuplicatedScanningPolicy::excludedDirectoryTypes() const {
    std::lock_guard guard(mutex_);
    return excludedDirectoryTypes_;
}

void PLDuplicatedScanningPolicy::setExcludedDirectoryTypes(std::set<std::string> types) {
    std::lock_guard guard(mutex_);
    excludedDirectoryTypes_ = std::move(types);
}

std::set<std::string> PLDuplicatedScanningPolicy::excludedFileTypes() const {
    std::lock_guard guard(mutex_);
    return excludedFileTypes_;
}

void PLDuplicatedScanningPolicy::setExcludedFileTypes(std::set<std::string> types) {
    std::lock_guard guard(mutex_);
    excludedFileTypes_ = std::move(types);
}

PLDuplicatedScanningPolicy::Predicate PLDuplicatedScanningPolicy::predicate() const {
    std::lock_guard guard(mutex_);
    return predicate_;
}

void PLDuplicatedScanningPolicy::setPredicate(Predicate predicate) {
    std::lock_guard guard(mutex_);
    predicate_ = std::move(predicate);
}

// Takes no lock itself; each list getter locks in turn. A list switched off prints as "N/A", the
// long-extension rule shows its threshold as ">6" by default, and the predicate shows only YES or
// NO.
std::string PLDuplicatedScanningPolicy::description() const {
    std::string text = "\n[Directory Policies]\n";
    text += std::string("Ignore Hidden Directories: ") + yesNo(ignoreHiddenDirectories) + "\n";
    text += std::string("Ignore Undeletable Directories: ") + yesNo(ignoreUndeletableDirectories) + "\n";
    text += "Excluded Directories: " +
            (useExcludedDirectories ? listText(excludedDirectories(), "(", ")") : std::string("N/A")) + "\n";
    text += "Excluded Directory Types: " +
            (useExcludedDirectoryTypes ? listText(excludedDirectoryTypes(), "{(", ")}") : std::string("N/A")) + "\n";
    text += "[File Policies]\n";
    text += std::string("Ignore Hidden Files: ") + yesNo(ignoreHiddenFiles) + "\n";
    text += std::string("Ignore Undeletable Files: ") + yesNo(ignoreUndeletableFiles) + "\n";
    text += std::string("Ignore Files Without Extension: ") + yesNo(ignoreFilesWithoutExtension) + "\n";
    text += "Ignore Files With Long Extension: " +
            (ignoreFilesWithLongExtension ? ">" + std::to_string(longExtensionThreshold) : std::string("NO")) + "\n";
    text += "Excluded File Types: " +
            (useExcludedFileTypes ? listText(excludedFileTypes(), "{(", ")}") : std::string("N/A")) + "\n";
    text += std::string("Predicate: ") + yesNo(usePredicate) + "\n";
    return text;
}
