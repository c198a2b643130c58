/*
 * Holds one static extension table and answers two lookups from it: which extensions fall in a
 * class for a given layout, and what metadata content type an extension has. Each row carries
 * separate class masks for the macos and linux layouts. extensionsOfClass picks the mask that
 * matches the layout and tests it against the class bits, so rows whose macos mask is 0 appear
 * only for the linux layout. contentTypeForExtension lowercases the text on both sides and takes
 * the first row that matches.
 */
#include "FileKinds.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

// Short aliases for the FileClass bits keep each row on one line; a mask of 0 means the extension
// belongs to no class in that layout.
constexpr std::uint32_t D = documentClass, I = imageClass, A = audioClass, V = videoClass, Z = archiveClass,
                        P = installerClass;

// Rows with classes in both layouts first, then the rows only the `linux` layout classifies.
const std::vector<FileKind> kTable = {
    {"c", D, D, ""},        {"cc", D, D, ""},      {"cpp", D, D, ""},      {"doc", D, D, ""},
    {"docx", D, D, ""},     {"h", D, D, ""},       {"hh", D, D, ""},       {"hpp", D, D, ""},
    {"htm", D, D, ""},      {"html", D, D, ""},    {"key", D, D, ""},      {"m", D, D, ""},
    {"md", D, D, ""},       {"mm", D, D, ""},      {"numbers", D, D, ""},  {"pages", D, D, ""},
    {"pch", D, D, ""},      {"pdf", D, D, ""},     {"ppt", D, D, ""},      {"pptx", D, D, ""},
    {"rtf", D, D, ""},      {"txt", D, D, ""},     {"xls", D, D, ""},      {"xlsx", D, D, ""},
    {"xmind", D, D, ""},    {"xml", D, D, ""},

    {"bmp", I, I, ""},      {"gif", I, I, ""},     {"jpeg", I, I, ""},     {"jpg", I, I, ""},
    {"png", I, I, ""},      {"tif", I, I, ""},     {"tiff", I, I, ""},

    {"acc", A, A, ""},      {"aif", A, A, ""},     {"aifc", A, A, ""},     {"aiff", A, A, ""},
    {"ape", A, A, ""},      {"au", A, A, ""},      {"cda", A, A, ""},      {"flac", A, A, ""},
    {"mid", A, A, ""},      {"midi", A, A, ""},    {"mp3", A, A, ""},      {"mpga", A, A, ""},
    {"ogg", A, A, ""},      {"snd", A, A, ""},     {"wav", A, A, ""},      {"wma", A, A, ""},

    {"avi", V, V, ""},      {"flv", V, V, ""},     {"mkv", V, V, ""},      {"mov", V, V, ""},
    {"mp4", V, V, ""},      {"mpeg", V, V, ""},    {"mpg", V, V, ""},      {"ra", V, V, ""},
    {"ram", V, V, ""},      {"rm", V, V, ""},      {"rmhd", V, V, ""},     {"rmvb", V, V, ""},
    {"rvm", V, V, ""},      {"wmv", V, V, ""},

    {"7z", Z, Z, ""},       {"ace", Z, Z, ""},     {"arj", Z, Z, ""},      {"bz2", Z, Z, ""},
    {"cab", Z, Z, ""},      {"gz", Z, Z, ""},      {"jar", Z, Z, ""},      {"lzh", Z, Z, ""},
    {"rar", Z, Z, ""},      {"tar", Z, Z, ""},     {"xcarchive", Z, Z, ""}, {"zip", Z, Z, ""},
    {"iso", Z, Z, "com.apple.disk-image"},

    {"dmg", P, P, "com.apple.disk-image-udif"},
    {"pkg", P, P, "com.apple.installer-package-archive"},
    {"xip", P, P, ""},

    // Kinds without a class.
    {"img", 0, 0, "com.apple.disk-image"},
    {"mpkg", 0, 0, "com.apple.installer-package"},

    // Linux only.
    {"deb", 0, P, "com.apple.installer-package"},
    {"rpm", 0, P, "com.apple.installer-package"},
    {"AppImage", 0, P, ""},
    {"flatpak", 0, P, ""},
    {"snap", 0, P, ""},
    {"odt", 0, D, ""},      {"ods", 0, D, ""},     {"odp", 0, D, ""},      {"epub", 0, D, ""},
    {"webp", 0, I, ""},     {"heic", 0, I, ""},
    {"aac", 0, A, ""},      {"m4a", 0, A, ""},     {"opus", 0, A, ""},     {"oga", 0, A, ""},
    {"webm", 0, V, ""},     {"m4v", 0, V, ""},     {"ogv", 0, V, ""},      {"3gp", 0, V, ""},
    {"xz", 0, Z, ""},       {"zst", 0, Z, ""},     {"tgz", 0, Z, ""},      {"tbz2", 0, Z, ""},
    {"txz", 0, Z, ""},      {"lzma", 0, Z, ""},
};

// Each byte goes through unsigned char because std::tolower requires values representable as
// unsigned char; the text is taken by value and returned changed.
std::string lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

const std::vector<FileKind>& FileKinds::table() { return kTable; }

// Scans the whole table, so the result keeps table order. For example, documentClass with
// LayoutKind::linux yields the shared document rows first, then odt, ods, odp and epub. A mask
// matches when it shares any bit with fileClass.
std::vector<std::string> FileKinds::extensionsOfClass(FileClass fileClass, LayoutKind layout) {
    std::vector<std::string> out;
    for (const auto& kind : kTable) {
        const auto classes = layout == LayoutKind::macos ? kind.macosClasses : kind.linuxClasses;
        if (classes & fileClass) out.emplace_back(kind.extension);
    }
    return out;
}

// Both the key and each row's extension are lowercased, so "JPG" finds jpg and "appimage" finds
// the AppImage row. The first match wins, and a row with an empty contentType gives the same empty
// string as a miss.
std::string FileKinds::contentTypeForExtension(const std::string& extension) {
    const auto key = lowered(extension);
    const auto it = std::find_if(kTable.begin(), kTable.end(),
                                 [&](const FileKind& kind) { return lowered(kind.extension) == key; });
    return it == kTable.end() ? std::string() : std::string(it->contentType);
}

}  // namespace platform
