#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/PropertyList.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace kxptest {

// A stand-in for the profiler program, passed as `program()` where a page or card asks for one:
// a script that counts its starts and prints for a data type the file "<type>.out" of its folder
// (nothing when there is none). `body` replaces what it does after counting.
class FakeProfiler {
public:
    FakeProfiler() : folder_(TestEnvironment::current().tmp() / "fake-profiler") {
        std::filesystem::create_directories(folder_);
        body("f='" + folder_.string() + "/'\"$1\".out\n[ -f \"$f\" ] && cat \"$f\"\nexit 0\n");
    }
    FakeProfiler(const FakeProfiler&) = delete;
    FakeProfiler& operator=(const FakeProfiler&) = delete;

    std::filesystem::path program() const { return folder_ / "profiler"; }

    void body(const std::string& script) {
        std::ofstream(program()) << "#!/bin/sh\necho \"$1\" >> '" << (folder_ / "starts").string() << "'\n" << script;
        ::chmod(program().c_str(), 0755);
    }
    void output(const std::string& type, const std::string& text) {
        std::ofstream(folder_ / (type + ".out"), std::ios::binary) << text;
    }
    // A document holding these records, as the real program prints it.
    void records(const std::string& type, const platform::Array& items) {
        const platform::Value document = platform::Array{platform::Dict{{"_dataType", type}, {"_items", items}}};
        const auto bytes = platform::PropertyList::serialize(document);
        output(type, std::string(bytes.begin(), bytes.end()));
    }
    // How often the program started for the type (for any type when empty).
    int starts(const std::string& type = {}) const {
        std::ifstream in(folder_ / "starts");
        int count = 0;
        for (std::string line; std::getline(in, line);)
            if (type.empty() || line == type) ++count;
        return count;
    }

private:
    std::filesystem::path folder_;
};

}  // namespace kxptest
