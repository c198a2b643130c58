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
// recorder: it writes its arguments, NUL-terminated, to recordPath() and runs `tail` after.
struct ScriptBundleFixture {
    std::filesystem::path bundle;
    std::filesystem::path record;

    explicit ScriptBundleFixture(const std::string& tail = "exit 0", bool withScripts = true,
                                 bool withHelper = true) {
        namespace fs = std::filesystem;
        const fs::path root = TestEnvironment::current().root() / "fixture";
        bundle = root / "KXPelorin.app";
        record = root / "argv";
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
        if (withHelper) {
            fs::create_directories(bundle / "Contents/Helpers");
            const fs::path helper = bundle / "Contents/Helpers/kxp-script-helper";
            write(helper, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record.string() + "'\n" + tail + "\n");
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

    // What the recorder was called with.
    std::vector<std::string> recordedArguments() const {
        std::vector<std::string> arguments;
        std::string all = read(record), item;
        for (char c : all) {
            if (c == '\0') {
                arguments.push_back(item);
                item.clear();
            } else {
                item += c;
            }
        }
        return arguments;
    }
};

}  // namespace kxptest
