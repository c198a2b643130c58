#pragma once

#include <filesystem>
#include <mutex>
#include <string>

// A standardised absolute file address and the questions that need only the path. An empty path
// stands for a record without one.
class SimpleCoreFile {
public:
    // Expands a leading "~" to the platform's home, makes the text absolute against the current
    // folder, and drops empty and "." components and resolves ".." without touching the disk.
    static std::filesystem::path standardizedPathFromString(const std::string& path);
    static std::filesystem::path standardizedPathFromUrl(const std::filesystem::path& url);
    // In the sandbox the platform's home is <real home>/Library/Containers/<id>/Data; paths below
    // it are given back below the real home. Anything else is returned unchanged.
    static std::string removeHomeRedirectionFromString(const std::string& text);
    static std::filesystem::path removeHomeRedirectionFromUrl(const std::filesystem::path& url);
    static bool isValidPathFromString(const std::string& path);
    static bool isValidPathFromUrl(const std::filesystem::path& url);
    // Compares whole components, so /Users/us is not inside /Users/u; a path is inside itself.
    static bool isUrl(const std::filesystem::path& url, const std::filesystem::path& childOf);

    // A record without a path.
    SimpleCoreFile() = default;
    explicit SimpleCoreFile(const std::string& path);
    explicit SimpleCoreFile(const char* path) : SimpleCoreFile(std::string(path)) {}
    explicit SimpleCoreFile(const std::filesystem::path& url);
    SimpleCoreFile(const SimpleCoreFile& other);
    SimpleCoreFile& operator=(const SimpleCoreFile& other);

    std::filesystem::path path() const;
    void setPath(const std::filesystem::path& path);
    void setPathWithString(const std::string& path);
    void setPathWithUrl(const std::filesystem::path& url);

    SimpleCoreFile& removeHomeRedirection();
    bool isChildOfString(const std::string& folder) const;
    bool isChildOfUrl(const std::filesystem::path& folder) const;
    bool isValid() const;
    std::string fileName() const;
    std::string filePath() const;
    std::string filePathWithoutHomeRedirection() const;
    std::filesystem::path filePathUrl() const;
    std::filesystem::path filePathUrlWithoutHomeRedirection() const;

private:
    mutable std::mutex mutex_;
    std::filesystem::path path_;
};
