#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Bundle.h"
#include "support/TestEnvironment.h"

namespace kxptest {

// A copy of the build's main bundle (Info.plist, the script files) whose script helper is a
// recorder: it writes its arguments, NUL-terminated, to `record`, its standard input to
// `input`, and runs `tail` after. With `realHelpers`, the build's two helpers are copied in
// instead: a bundle we own, so elevation is never available to it.
struct ScriptBundleFixture {
    std::filesystem::path bundle;
    std::filesystem::path record;
    std::filesystem::path input;

    explicit ScriptBundleFixture(const std::string& tail = "exit 0", bool withScripts = true,
                                 bool withHelper = true, bool realHelpers = false) {
        namespace fs = std::filesystem;
        const fs::path root = TestEnvironment::current().root() / "fixture";
        bundle = root / "KXPelorin.app";
        record = root / "argv";
        input = root / "stdin";
        fs::create_directories(bundle / "Contents/Resources/Scripts");
        fs::copy_file(TestEnvironment::bundleDir() / "KXPelorin.app/Contents/Info.plist", bundle / "Contents/Info.plist");
        if (withScripts)
            for (const auto& entry : fs::directory_iterator(TestEnvironment::sourceDir() / "KXPelorin/Resources/Scripts"))
                fs::copy_file(entry.path(), bundle / "Contents/Resources/Scripts" / entry.path().filename());
        for (const char* language : {"en", "zh-Hans"}) {
            const fs::path tables = bundle / "Contents/Resources/Localization" / language;
            fs::create_directories(tables);
            write(tables / "Localizable.json", R"({"osascript.title": "%@ wants to make changes"})");
            write(tables / "Tessarin.json", R"({"osascript.title": "%@ is updating"})");
            write(tables / "InfoPlist.json",
                  R"({"CFBundleDisplayName_M": "Pelorin Main", "CFBundleDisplayName_Main": "Pelorin"})");
        }
        if (realHelpers) {
            const fs::path built = TestEnvironment::bundleDir() / "KXPelorin.app/Contents";
            fs::create_directories(bundle / "Contents/Helpers");
            for (const char* name : {"kxp-script-helper", "kxp-privileged-helper"})
                fs::copy_file(built / "Helpers" / name, bundle / "Contents/Helpers" / name);
            fs::create_directory_symlink(built / "Frameworks", bundle / "Contents/Frameworks");
        } else if (withHelper) {
            fs::create_directories(bundle / "Contents/Helpers");
            const fs::path helper = bundle / "Contents/Helpers/kxp-script-helper";
            write(helper, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record.string() + "'\ncat > '" + input.string() +
                              "'\n" + tail + "\n");
            chmod(helper.c_str(), 0755);
        }
        platform::Bundle::setMainForTesting(bundle);
    }
    ~ScriptBundleFixture() {
        platform::Bundle::setMainForTesting(TestEnvironment::bundleDir() / "KXPelorin.app");
    }

    static void write(const std::filesystem::path& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // What the recorder was called with, and the fields of its standard input.
    std::vector<std::string> recordedArguments() const { return fields(record); }
    std::vector<std::string> recordedInput() const { return fields(input); }

    // The NUL-terminated fields of a file.
    static std::vector<std::string> fields(const std::filesystem::path& path) {
        std::vector<std::string> items;
        std::string all = read(path), item;
        for (char c : all) {
            if (c == '\0') {
                items.push_back(item);
                item.clear();
            } else {
                item += c;
            }
        }
        return items;
    }
};

}  // namespace kxptest
