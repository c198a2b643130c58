/*
 * Checks SystemProfiler, which is built on a root folder and a pci.ids file and gives, for each
 * data type, a property-list document and its XML text. Five captured machines under the fixtures
 * folder are compared whole against golden XML files, then field by field through `items` and
 * `at`, which dig records out of a document. The remaining tests build small trees with
 * FixtureTree under the test's temporary folder, one case each: odd bytes, firmware placeholders,
 * a device-tree name, processor counts from cpuinfo, an empty root and refused data types.
 */
#include "Platform/SystemProfiler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/PropertyList.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;
using platform::Array;
using platform::Dict;
using platform::SystemProfiler;
using platform::Value;

namespace {

// Resolved from the source tree, so the captured machines and golden files are read where they
// lie.
fs::path fixtures() { return TestEnvironment::sourceDir() / "tests/Platform/fixtures/SystemProfiler"; }

// Each captured machine is a folder used as the profiler's root; all machines share the one
// pci.ids at the top of the fixtures.
SystemProfiler machine(const std::string& name) { return SystemProfiler({fixtures() / name, fixtures() / "pci.ids"}); }

// Same pci.ids as the captured machines, but the root is a tree the test built; every call makes a
// fresh profiler.
SystemProfiler onTree(const FixtureTree& tree) { return SystemProfiler({tree.root(), fixtures() / "pci.ids"}); }

// The records of a data type.
Array items(const SystemProfiler& profiler, const std::string& type) {
    // Falsy for a data type the profiler does not know, as the last test shows.
    auto document = profiler.document(type);
    // No document gives no records, so the caller compares against an empty array instead of
    // failing here.
    if (!document) return {};
    // The document is read as an array whose first element is a dictionary holding the records
    // under `_items`; that array is copied out.
    return *(*document->get<Array>())[0]["_items"].get<Array>();
}

// A value inside records, by a path of dictionary keys and array positions ("0/spdisplays_ndrvs/1/_name").
Value at(const Array& records, const std::string& path) {
    // Starts at the records array itself, so the first part of a path is always a record index.
    Value current = records;
    std::size_t start = 0;
    // `<=` lets the last part, after the final slash, be read; with no slash left, find gives npos
    // and min turns it into the path's size. Example "0/_name": part "0" (start 0, end 1), then
    // "_name" (start 2, end 7), then start 8 ends the loop.
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        Value next;  // a copy first: the step reads from inside `current`
        // Inside an array a part is taken as a position; std::stoul throws on a part that is not a
        // number.
        if (const auto* array = current.get<Array>()) {
            const auto index = std::stoul(part);
            // A position past the end gives a null Value, which the cases use as "absent", as for
            // "0/spdisplays_ndrvs/2".
            if (index >= array->size()) return {};
            next = (*array)[index];
        } else {
            // Anything that is not an array is indexed by key; the cases' null expectations for
            // missing keys rest on this giving a null Value.
            next = current[part];
        }
        current = std::move(next);
        // Steps past the slash; after the last part this lands beyond the path's size and stops
        // the loop.
        start = end + 1;
    }
    return current;
}

}  // namespace

// Each machine and data type must give exactly its golden XML, byte for byte, and that XML must
// parse back as a property list.
TEST(SystemProfiler, CapturedMachinesGiveTheirGoldenPropertyLists) {
    // KXP_UPDATE_GOLDEN=1 rewrites the golden files from what the readers give now.
    const bool update = std::getenv("KXP_UPDATE_GOLDEN") != nullptr;
    for (const char* name : {"laptop", "desktop", "vm", "hybrid", "firecracker"}) {
        for (const auto& type : SystemProfiler::dataTypes()) {
            SCOPED_TRACE(std::string(name) + " " + type);
            // A fresh profiler per type, so no data type's result can lean on another's.
            const auto xml = machine(name).xml(type);
            ASSERT_TRUE(xml) << xml.error().description();
            const fs::path golden = fixtures() / name / "golden" / (type + ".plist");
            if (update) {
                fs::create_directories(golden.parent_path());
                // Written before the comparison below, so an update run compares against what it
                // just wrote and passes; binary mode keeps line ends as the XML has them.
                std::ofstream(golden, std::ios::binary) << *xml;
            }
            EXPECT_EQ(*xml, kxptest::readFile(golden));
            // Equality with the golden file alone would not show the XML is readable; this parses
            // it with the same PropertyList reader.
            EXPECT_TRUE(platform::PropertyList::parse(*xml)) << "the document reads back";
        }
    }
}

TEST(SystemProfiler, FieldsOfTheCapturedMachines) {
    struct Case {
        const char* machine;
        const char* type;
        const char* path;
        Value expected;  // null: absent
    };
    const std::vector<Case> cases = {
        // Lenovo: the known name is the version, the product name is the machine type.
        {"laptop", "SPHardwareDataType", "0/machine_name", "ThinkPad T14s Gen 3"},
        {"laptop", "SPHardwareDataType", "0/machine_model", "LENOVO 21AH00FGGE"},
        {"laptop", "SPHardwareDataType", "0/serial_number", "PF3ABCDE"},
        {"laptop", "SPHardwareDataType", "0/number_processors", "proc 12:4:8"},
        {"laptop", "SPHardwareDataType", "0/current_processor_speed", "2.1 GHz"},
        {"laptop", "SPHardwareDataType", "0/l2_cache_core", "1280 KB"},
        {"laptop", "SPHardwareDataType", "0/l3_cache", "18 MB"},
        {"laptop", "SPHardwareDataType", "0/physical_memory", "32 GB"},
        {"laptop", "SPMemoryDataType", "0/_items/7/dimm_speed", "4800 MHz"},
        {"laptop", "SPDisplaysDataType", "0/sppci_model", "Alder Lake-P GT2 [Iris Xe Graphics]"},
        {"laptop", "SPDisplaysDataType", "0/sppci_bus", "spdisplays_builtin"},
        {"laptop", "SPDisplaysDataType", "0/spdisplays_ndrvs/0/_name", "spdisplays_display"},
        {"laptop", "SPDisplaysDataType", "0/spdisplays_ndrvs/0/spdisplays_main", "spdisplays_yes"},
        {"laptop", "SPDisplaysDataType", "0/spdisplays_ndrvs/0/_spdisplays_pixels", "1920 x 1200"},
        // Placeholders and an unreadable serial are absent; sizes add up from the slots.
        {"desktop", "SPHardwareDataType", "0/machine_name", {}},
        {"desktop", "SPHardwareDataType", "0/machine_model", {}},
        {"desktop", "SPHardwareDataType", "0/model_number", {}},
        {"desktop", "SPHardwareDataType", "0/serial_number", {}},
        {"desktop", "SPHardwareDataType", "0/boot_rom_version", "P2.30"},
        {"desktop", "SPHardwareDataType", "0/number_processors", std::int64_t{8}},
        {"desktop", "SPHardwareDataType", "0/current_processor_speed", "3.8 GHz"},
        {"desktop", "SPHardwareDataType", "0/physical_memory", "32 GB"},
        {"desktop", "SPMemoryDataType", "0/_items/0/dimm_size", "empty"},
        {"desktop", "SPMemoryDataType", "0/_items/0/dimm_manufacturer", {}},
        {"desktop", "SPMemoryDataType", "0/_items/1/dimm_size", "16 GB"},
        {"desktop", "SPMemoryDataType", "0/_items/1/_name", "P0 CHANNEL A/DIMM 1"},
        {"desktop", "SPMemoryDataType", "0/_items/2/dimm_size", "empty"},
        {"desktop", "SPDisplaysDataType", "0/sppci_bus", "spdisplays_pcie"},
        {"desktop", "SPDisplaysDataType", "0/spdisplays_vendor", "Advanced Micro Devices, Inc. [AMD/ATI]"},
        {"desktop", "SPDisplaysDataType", "0/spdisplays_ndrvs/0/_name", "DELL U2720Q"},
        {"desktop", "SPDisplaysDataType", "0/spdisplays_ndrvs/0/spdisplays_main", {}},
        {"desktop", "SPDisplaysDataType", "0/spdisplays_ndrvs/0/_spdisplays_display-year", "2021"},
        {"desktop", "SPDisplaysDataType", "0/spdisplays_ndrvs/0/_spdisplays_display-week", "31"},
        {"desktop", "SPDisplaysDataType", "0/spdisplays_ndrvs/0/_spdisplays_display-vendor-id", "10ac"},
        {"desktop", "SPDisplaysDataType", "0/spdisplays_ndrvs/0/_spdisplays_display-product-id", "a0ff"},
        {"desktop", "SPDisplaysDataType", "0/spdisplays_ndrvs/1/_name", "LG ULTRAGEAR"},
        {"desktop", "SPDisplaysDataType", "0/spdisplays_ndrvs/2", {}},  // the output with an empty EDID
        // A virtual machine: the model names the hypervisor; memory from the kernel; no monitor.
        {"vm", "SPHardwareDataType", "0/machine_model", "VMware, Inc. VMware7,1"},
        {"vm", "SPHardwareDataType", "0/current_processor_speed", "2.59 GHz"},
        {"vm", "SPMemoryDataType", "0/SPMemoryDataType", "7.8 GB"},
        {"vm", "SPDisplaysDataType", "0/sppci_model", "SVGA II Adapter"},
        {"vm", "SPDisplaysDataType", "0/spdisplays_ndrvs", {}},
        // A microVM: no firmware tables, no device tree, no graphics, no udev database.
        {"firecracker", "SPHardwareDataType", "0/machine_name", {}},
        {"firecracker", "SPHardwareDataType", "0/machine_model", {}},
        {"firecracker", "SPHardwareDataType", "0/number_processors", std::int64_t{8}},
        {"firecracker", "SPHardwareDataType", "0/l3_cache", "300 MB"},
        {"firecracker", "SPMemoryDataType", "0/SPMemoryDataType", "23.6 GB"},
        {"firecracker", "SPDisplaysDataType", "0", {}},
        // Two graphics processors: the one the firmware booted with first, outputs under their own.
        {"hybrid", "SPDisplaysDataType", "0/sppci_model", "CometLake-H GT2 [UHD Graphics]"},
        {"hybrid", "SPDisplaysDataType", "0/spdisplays_ndrvs/0/_name", "spdisplays_display"},
        {"hybrid", "SPDisplaysDataType", "0/spdisplays_ndrvs/0/_spdisplays_pixels", "3840 x 2400"},
        {"hybrid", "SPDisplaysDataType", "1/sppci_model", "TU117M [GeForce GTX 1650 Ti Mobile]"},
        {"hybrid", "SPDisplaysDataType", "1/sppci_bus", "spdisplays_pcie"},
        {"hybrid", "SPDisplaysDataType", "1/spdisplays_ndrvs/0/_name", "DELL P2419H"},
        {"hybrid", "SPDisplaysDataType", "1/spdisplays_ndrvs/0/spdisplays_main", {}},
    };
    // Every case builds its own profiler, so a missing fixture file shows up only in the cases
    // that read it.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " " + c.type + " " + c.path);
        // A null expected value matches both a missing key and a position past the end, since `at`
        // gives null for each.
        EXPECT_EQ(at(items(machine(c.machine), c.type), c.path), c.expected);
    }
}

TEST(SystemProfiler, OddBytesAreReplacedNotFatal) {
    // The named folder sits under the current test's tmp(), so no other test sees these files.
    FixtureTree tree(TestEnvironment::current().tmp() / "odd");
    tree.file("sys/class/dmi/id/sys_vendor", "Acme\n")
        .file("sys/class/dmi/id/product_name", std::string("Box \xff\x01 2\n"))
        .file("proc/cpuinfo", std::string("processor\t: 0\nmodel name\t: Chip\x7f\xc3\n"));
    // The XML is parsed back here rather than taken through `items`, because the point is that the
    // written text stays readable.
    const auto xml = onTree(tree).xml("SPHardwareDataType");
    ASSERT_TRUE(xml);
    auto parsed = platform::PropertyList::parse(*xml);
    ASSERT_TRUE(parsed) << "one odd byte must not spoil the document";
    const Array records = *(*parsed->get<Array>())[0]["_items"].get<Array>();
    // The bytes \xff and \x01 each become one U+FFFD (EF BF BD); the trailing newline is dropped.
    EXPECT_EQ(at(records, "0/machine_name"), Value("Box \xEF\xBF\xBD\xEF\xBF\xBD 2"));
    // DEL (\x7f) and a lone lead byte \xc3 cut off at the line's end each become one U+FFFD.
    EXPECT_EQ(at(records, "0/cpu_type"), Value("Chip\xEF\xBF\xBD\xEF\xBF\xBD"));
}

TEST(SystemProfiler, FirmwarePlaceholdersAreAbsent) {
    // Includes a lower-case variant, a blank of spaces and an empty value: each must read as
    // absent, not as a name.
    for (const char* fillIn : {"To Be Filled By O.E.M.", "System Product Name", "Default string", "Not Applicable",
                               "to be filled by o.e.m.", "   ", ""}) {
        SCOPED_TRACE(fillIn);
        FixtureTree tree(TestEnvironment::current().tmp() / "dmi");
        // One folder serves every iteration; clearing it keeps the previous placeholder's files
        // out of this run.
        fs::remove_all(tree.root());
        tree.file("sys/class/dmi/id/sys_vendor", "Acme\n")
            .file("sys/class/dmi/id/product_name", std::string(fillIn) + "\n")
            .file("sys/class/dmi/id/product_sku", std::string(fillIn) + "\n");
        const Array records = items(onTree(tree), "SPHardwareDataType");
        EXPECT_TRUE(at(records, "0/machine_name").isNull());
        EXPECT_TRUE(at(records, "0/machine_model").isNull());
        EXPECT_TRUE(at(records, "0/model_number").isNull());
    }
}

TEST(SystemProfiler, WithoutDmiTheDeviceTreeNamesTheMachine) {
    FixtureTree tree(TestEnvironment::current().tmp() / "board");
    // 31 bytes: the 30-character model plus its terminating NUL, as device-tree strings end; the
    // explicit length keeps the NUL, which a plain literal would cut off.
    tree.file("proc/device-tree/model", std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    const Array records = items(onTree(tree), "SPHardwareDataType");
    // The terminating NUL is not part of the name.
    EXPECT_EQ(at(records, "0/machine_name"), Value("Raspberry Pi 4 Model B Rev 1.4"));
    // With only a device tree, no machine model is given.
    EXPECT_TRUE(at(records, "0/machine_model").isNull());
}

TEST(SystemProfiler, ProcessorCountsWithoutSysfsTopologyComeFromCpuinfo) {
    FixtureTree tree(TestEnvironment::current().tmp() / "cpuinfo");
    std::string info;
    for (int cpu = 0; cpu < 4; ++cpu)
        info += "processor\t: " + std::to_string(cpu) + "\nphysical id\t: 0\ncore id\t\t: " + std::to_string(cpu / 2) +
                "\n\n";
    tree.file("proc/cpuinfo", info);
    EXPECT_EQ(at(items(onTree(tree), "SPHardwareDataType"), "0/number_processors"), Value(std::int64_t{2}));

    FixtureTree bare(TestEnvironment::current().tmp() / "bare");
    // Three processor entries with no package or core ids: the count falls back to the entries, 3.
    bare.file("proc/cpuinfo", "processor\t: 0\n\nprocessor\t: 1\n\nprocessor\t: 2\n");
    EXPECT_EQ(at(items(onTree(bare), "SPHardwareDataType"), "0/number_processors"), Value(std::int64_t{3}));
}

TEST(SystemProfiler, NothingReadableGivesEmptyItemsNotAFailure) {
    FixtureTree tree(TestEnvironment::current().tmp() / "empty");
    // Both folders exist but hold nothing, so every reader finds its sources missing.
    tree.dir("proc").dir("sys");
    EXPECT_EQ(items(onTree(tree), "SPMemoryDataType"), Array{});
    EXPECT_EQ(items(onTree(tree), "SPDisplaysDataType"), Array{});
    // The hardware record is always there, if only with its name.
    EXPECT_EQ(items(onTree(tree), "SPHardwareDataType"), (Array{Dict{{"_name", "hardware_overview"}}}));
}

// Refusal shows as a falsy result from document() and from xml() alike, here for an unknown type
// and an empty name.
TEST(SystemProfiler, UnknownDataTypesAreRefused) {
    EXPECT_FALSE(machine("laptop").document("SPAudioDataType"));
    EXPECT_FALSE(machine("laptop").xml(""));
}
