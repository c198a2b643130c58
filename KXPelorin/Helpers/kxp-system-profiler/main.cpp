// Describes this machine for the overview's hardware page:
//   kxp-system-profiler <data type>
// prints the data type ("SPHardwareDataType", "SPMemoryDataType" or "SPDisplaysDataType") as an
// XML property list on stdout and exits with 0. A wrong command line: a message on stderr and 64;
// output that cannot be written: 1. It reads /proc, /sys and udev's database only, needs no
// rights beyond the user's and never contacts a host.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "Platform/SystemProfiler.h"
#include "Platform/UniqueFd.h"

namespace {

constexpr int kUsage = 64;

}  // namespace

int main(int argc, char** argv) {
    std::string types;
    for (const auto& type : platform::SystemProfiler::dataTypes()) types += " " + type;
    if (argc != 2) {
        std::fprintf(stderr, "usage: kxp-system-profiler <data type>\ndata types:%s\n", types.c_str());
        return kUsage;
    }
    auto xml = platform::SystemProfiler().xml(argv[1]);
    if (!xml) {
        std::fprintf(stderr, "kxp-system-profiler: %s\ndata types:%s\n", xml.error().message.c_str(), types.c_str());
        return kUsage;
    }
    return platform::writeAll(STDOUT_FILENO, *xml) == 0 ? 0 : 1;
}
