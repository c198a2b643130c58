/*
 * Classifies a path by its lower-cased extension, checked against fixed extension sets that are
 * each built once as function-local statics. Directories are always folders, whatever their name.
 * The raw-value conversion accepts the whole declared range of the enum.
 */
#include "KXPelorin/CoreServices/Tasks/PLFileType.h"

#include <algorithm>
#include <cctype>

std::optional<PLFileType> PLFileTypeFromRaw(std::int64_t raw) {
    // Accepts 0 through 7, so unclassified converts even though PLComputedFileType never returns
    // it.
    if (raw < 0 || raw > 7) return std::nullopt;
    return static_cast<PLFileType>(raw);
}

const PLFileTypeRules& PLFileType_Document_Rules() {
    // The language runs this initialisation once, even when first calls come from several threads
    // at once.
    static const PLFileTypeRules rules{"c",   "cc",  "cpp", "doc",     "docx",  "h",     "hh",  "hpp",   "htm",
                                       "html", "key", "m",   "md",      "mm",    "numbers", "pages", "pch", "pdf",
                                       "ppt", "pptx", "rtf", "txt",     "xls",   "xlsx",  "xmind", "xml"};
    return rules;
}

const PLFileTypeRules& PLFileType_Image_Rules() {
    static const PLFileTypeRules rules{"bmp",  "gif", "jpeg", "jpg", "png", "tif", "tiff", "apng",
                                       "webp", "svg", "ico",  "dds", "jp2", "hdr", "exr"};
    return rules;
}

const PLFileTypeRules& PLFileType_Audio_Rules() {
    static const PLFileTypeRules rules{"pcm", "acc",  "aif", "aifc", "aiff", "ape", "au",  "cda", "flac",
                                       "mid", "midi", "mp3", "mpga", "ogg",  "snd", "wav", "wma", "amr"};
    return rules;
}

const PLFileTypeRules& PLFileType_Video_Rules() {
    static const PLFileTypeRules rules{"avi", "flv", "mkv", "mov", "mp4",  "mpeg", "mpg",
                                       "ra",  "ram", "rm",  "rmhd", "rmvb", "rvm",  "wmv"};
    return rules;
}

const PLFileTypeRules& PLFileType_Archive_Rules() {
    static const PLFileTypeRules rules{"7z",  "ace", "arj", "bz2", "cab", "gz",       "iso",
                                       "jar", "lzh", "rar", "tar", "xcarchive", "zip"};
    return rules;
}

std::string PLFileTypePathExtension(const std::string& path) {
    // As a file URL: trailing slashes do not end the last component.
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return {};
    std::size_t start = path.rfind('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    const std::string name = path.substr(start, end + 1 - start);
    const std::size_t dot = name.rfind('.');
    // A leading dot (".profile"), a trailing dot ("name.") or no dot at all yields no extension.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

PLFileType PLComputedFileType(const std::string& path, bool isDirectory) {
    if (isDirectory) return PLFileType::folder;
    const std::string extension = PLFileTypePathExtension(path);
    // Without an extension, no set is consulted.
    if (extension.empty()) return PLFileType::other;
    // The order of these checks decides the type of any extension listed in more than one set.
    if (PLFileType_Document_Rules().count(extension)) return PLFileType::document;
    if (PLFileType_Image_Rules().count(extension)) return PLFileType::image;
    if (PLFileType_Archive_Rules().count(extension)) return PLFileType::archive;
    if (PLFileType_Audio_Rules().count(extension)) return PLFileType::audio;
    if (PLFileType_Video_Rules().count(extension)) return PLFileType::video;
    return PLFileType::other;
}
