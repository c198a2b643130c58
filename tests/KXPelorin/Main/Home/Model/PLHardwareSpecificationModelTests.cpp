/*
 * Checks how the hardware specification cards are built from a fixture system tree, a volume path
 * and the fake profiler's hardware, memory and display records. A card is a CardData list: logo,
 * header key, header value, then key and value pairs. The fixture writes fresh records and clears
 * the profiler's cache folder before each build, so kept output from an earlier case is never
 * served. Single cards are checked one kind at a time, and availableSpecificationCardsFrom is
 * checked as the whole ordered list.
 */
#include "KXPelorin/Main/Home/Model/PLHardwareSpecificationModel.h"

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <string>
#include <vector>

#include "KXPelorin/Main/Home/FakeProfiler.h"
#include "KXPelorin/Main/Home/Model/ReadableDiskSize.h"
#include "KXPelorin/Main/Home/Model/SystemProfiler.h"
#include "KXPelorinLib/Hardware/DiskSpecificationsViewModel.h"
#include "PLLib/Extension/StringExtension.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::FakeProfiler;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;
using platform::Array;
using platform::Dict;
using platform::Value;

namespace {

// Looks a key up in the overview string table, so expectations follow the current translations
// rather than fixed text.
std::string looked(const std::string& key) { return StringExtension::localized(key, StringExtension::overview()); }

// The memory slot title, formatted with the slot number n.
std::string memoryTitle(int n) {
    return StringExtension::localizedFormat("detail.mem.namepromt", {PLFormatArgument(n)}, StringExtension::overview());
}

class HardwareCards : public testing::Test {
protected:
    // Builds the tree the disk and model cards read. os-release names the system, mountinfo mounts
    // /dev/sda2 as root, and the by-label link, with its space escaped as \x20, gives the volume
    // label "Debian Root". The sysfs links tie the sda2 block device to its device folder.
    void SetUp() override {
        system.file("etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n")
            .file("proc/self/mountinfo", "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n")
            .symlink("dev/disk/by-label/Debian\\x20Root", "../../sda2")
            .file("dev/sda2")
            .dir("sys/devices/pci0000:00/sda/sda2")
            .symlink("sys/class/block/sda2", "../../devices/pci0000:00/sda/sda2");
    }

    // The fixture's system tree, volume and profiler in place of the real ones.
    HardwareSpecification::Sources sources() const { return {system.root(), volume, fake.program()}; }

    // Fresh output for every data type: nothing kept from an earlier case.
    void profile(const Array& hardware, const Array& memory = {}, const Array& displays = {}) {
        fake.records("SPHardwareDataType", hardware);
        fake.records("SPMemoryDataType", memory);
        fake.records("SPDisplaysDataType", displays);
        // All data types are kept in one cache folder. Removing it makes every type be read again
        // from the fake's new output.
        fs::remove_all(SystemProfiler::cacheFile("SPHardwareDataType").parent_path());
    }

    // The first element of each CardData is its logo id, so the list shows which cards exist and
    // in what order.
    static std::vector<std::string> logos(const std::vector<CardData>& cards) {
        std::vector<std::string> out;
        for (const auto& card : cards) out.push_back(card.at(0));
        return out;
    }

    FakeProfiler fake;
    FixtureTree system{TestEnvironment::current().tmp() / "system"};
    // The volume is the test's tmp folder, so the disk card measures a real, existing file system.
    fs::path volume = TestEnvironment::current().tmp();
};

// One graphics record holding the given displays under spdisplays_ndrvs, the shape the display
// cards read.
Array gpuWith(const Array& displays) {
    return {Dict{{"sppci_model", "Iris Xe"}, {"spdisplays_ndrvs", displays}}};
}

}  // namespace

TEST_F(HardwareCards, AllCardsInTheirOrder) {
    profile({Dict{{"machine_name", "ThinkPad T14s"}, {"machine_model", "LENOVO 21AH"}, {"number_processors", std::int64_t{8}}}},
            {Dict{{"SPMemoryDataType", "16 GB"}}}, gpuWith({Dict{{"_name", "DELL U2720Q"}}}));
    // The expected order is model, processor, memory, graphics, disk, monitor.
    const auto cards = HardwareSpecification::availableSpecificationCardsFrom(sources());
    EXPECT_EQ(logos(cards),
              (std::vector<std::string>{"icon_overview_macbook", "icon_overview_CpuLogo", "icon_overview_MemoryLogo",
                                        "icon_overview_VideoCardLogo", "icon_overview_HardDiskLogo",
                                        "icon_overview_MonitorLogo"}));
    // Logo, header key and header value plus key and value pairs give an odd size; an unpaired row
    // would make it even.
    for (const auto& card : cards) EXPECT_EQ(card.size() % 2, 1u) << card.at(0);
}

// With this model string the memory card is dropped even though memory records exist. With no
// machine_name, the model card takes the small generic picture.
TEST_F(HardwareCards, AVMwareMachineHasNoMemoryCard) {
    profile({Dict{{"machine_model", "VMware, Inc. VMware7,1"}}}, {Dict{{"SPMemoryDataType", "8 GB"}}},
            gpuWith({Dict{{"_name", "Virtual"}}}));
    EXPECT_EQ(logos(HardwareSpecification::availableSpecificationCardsFrom(sources())),
              (std::vector<std::string>{"overview_macbook_s", "icon_overview_CpuLogo", "icon_overview_VideoCardLogo",
                                        "icon_overview_HardDiskLogo", "icon_overview_MonitorLogo"}));
}

TEST_F(HardwareCards, WithoutProfilerDataTheModelProcessorMemoryAndDiskRemain) {
    // The script prints nothing and exits 1, so no data type yields records.
    fake.body("exit 1\n");
    const auto cards = HardwareSpecification::availableSpecificationCardsFrom(sources());
    // Graphics and monitor cards need profiler records and drop out. The model, processor, memory
    // and disk cards stay with fallback text, and the model card still takes the system and boot
    // label from the tree.
    ASSERT_EQ(logos(cards), (std::vector<std::string>{"overview_macbook_s", "icon_overview_CpuLogo",
                                                      "icon_overview_MemoryLogo", "icon_overview_HardDiskLogo"}));
    EXPECT_EQ(cards[0], (CardData{"overview_macbook_s", looked("detail.model"), looked("Unknown model"),
                                  looked("detail.model.sv"), "Debian GNU/Linux 12", looked("detail.model.boot"),
                                  "Debian Root"}));
    EXPECT_EQ(cards[1], (CardData{"icon_overview_CpuLogo", looked("detail.cpu.name"), looked("detail.cpu.unknown")}));
    // The memory card's fallback value reuses the processor's unknown text.
    EXPECT_EQ(cards[2], (CardData{"icon_overview_MemoryLogo", looked("detail.mem.name"), looked("detail.cpu.unknown")}));
}

// The header shows machine_name as given, or the unknown text when it is missing. The logo is
// chosen from the name: an unmatched name gets the large generic picture, and a missing name gets
// the small one.
TEST_F(HardwareCards, TheModelPictureFollowsTheName) {
    struct Case {
        std::optional<std::string> name;
        const char* logo;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "overview_macbook_s"},          {"iMac Pro", "overview_imac_s"},
        {"Mac mini", "overview_macmini_s"},            {"MacBook Pro", "overview_macbook_pro_s"},
        {"MacBook Air", "overview_macbook_air_s"},     {"ThinkPad T14s Gen 3", "icon_overview_macbook"},
    };
    for (const auto& c : cases) {
        Dict record;
        if (c.name) record["machine_name"] = *c.name;
        profile({record});
        // A new card for each case; profile() cleared the cache, so each case reads its own
        // record.
        const ModelInformationCard card(sources());
        EXPECT_EQ(card.logoIdentifier, c.logo) << c.name.value_or("(none)");
        EXPECT_EQ(card.headerValue, c.name.value_or(looked("Unknown model")));
    }
}

TEST_F(HardwareCards, ModelRowsShowTheSystemFromOsRelease) {
    profile({Dict{{"machine_name", "XPS 15 9500"}, {"machine_model", "Dell Inc. XPS 15 9500"}, {"model_number", "097D"},
                  {"boot_rom_version", "1.22.0"}, {"serial_number", "ABC123"}}});
    // Rows come in a fixed order: model id, model number, system version from os-release (NAME and
    // VERSION_ID joined by a space), boot ROM version, serial number, and boot volume label.
    EXPECT_EQ(ModelInformationCard(sources()).entries,
              (std::vector<std::string>{looked("detail.model.id"), "Dell Inc. XPS 15 9500", looked("detail.model.model"),
                                        "097D", looked("detail.model.sv"), "Debian GNU/Linux 12",
                                        looked("detail.model.hv"), "1.22.0", looked("detail.model.seq"), "ABC123",
                                        looked("detail.model.boot"), "Debian Root"}));
}

TEST_F(HardwareCards, ProcessorCountsInBothForms) {
    struct Case {
        const char* name;
        Dict record;
        std::vector<std::string> entries;
    };
    // number_processors may be an integer or a "proc total:performance:efficiency" string. "proc
    // 10:4:6" gives only the three count rows, with no type or frequency rows. A plain 8 gives the
    // count and then type, frequency and both cache rows. "proc 4" has no colon and is shown as it
    // stands, followed by the type row. "proc:4" still takes the split path and gives only a
    // performance-core row of 4. With no count there are no rows at all, not even the type row.
    const std::vector<Case> cases = {
        {"performance and efficiency cores",
         Dict{{"chip_type", "Apple M1 Pro"}, {"number_processors", "proc 10:4:6"}, {"current_processor_speed", "3.2 GHz"}},
         {looked("detail.cpu.cores"), "10", looked("detail.cpu.pcores"), "4", looked("detail.cpu.ecores"), "6"}},
        {"a plain count",
         Dict{{"cpu_type", "Intel Core i7"}, {"number_processors", std::int64_t{8}}, {"current_processor_speed", "2.3 GHz"},
              {"l2_cache_core", "256 KB"}, {"l3_cache", "16 MB"}},
         {looked("detail.cpu.cores"), "8", looked("detail.cpu.type"), "Intel Core i7", looked("detail.cpu.frequency"),
          "2.3 GHz", looked("detail.cpu.cache2"), "256 KB", looked("detail.cpu.cache3"), "16 MB"}},
        {"a short proc form", Dict{{"cpu_type", "X"}, {"number_processors", "proc 4"}},
         {looked("detail.cpu.cores"), "proc 4", looked("detail.cpu.type"), "X"}},
        {"proc with too few pieces", Dict{{"cpu_type", "X"}, {"number_processors", "proc:4"}},
         {looked("detail.cpu.pcores"), "4"}},
        {"no count: the header alone", Dict{{"cpu_type", "X"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        profile({c.record});
        EXPECT_EQ(ProcessorInformationCard(sources()).entries, c.entries);
    }
    // Each "Unknown" word in the processor name becomes the localized unknown text, while other
    // words such as "CPU" stay.
    profile({Dict{{"cpu_type", "Unknown Unknown CPU"}}});
    const std::string unknown = looked("detail.cpu.unknown");
    EXPECT_EQ(ProcessorInformationCard(sources()).headerValue, unknown + " " + unknown + " CPU");
}

TEST_F(HardwareCards, MemoryModulesAreNumberedByTheirSlot) {
    const Array modules = {
        Dict{{"dimm_manufacturer", "Samsung"}, {"dimm_size", "8 GB"}, {"dimm_type", "DDR4"}, {"dimm_speed", "2400 MHz"}},
        Dict{{"dimm_size", "empty"}},
        Dict{{"dimm_size", "8 GB"}, {"dimm_type", "DDR4"}, {"dimm_speed", "0 MHz"}},
    };
    // Modules come from the memory_slots item and are numbered by their 1-based position. The
    // empty slot 2 is skipped but keeps its number, so the next module is titled 3. A missing
    // maker shows the unknown-maker text, and the 0 MHz speed is dropped, leaving a trailing space
    // after the type.
    profile({Dict{{"physical_memory", "16 GB"}}}, {Dict{{"_name", "memory_slots"}, {"_items", modules}}});
    const MemoryInformationCard card(sources());
    // The header value is physical_memory from the hardware record.
    EXPECT_EQ(card.headerValue, "16 GB");
    EXPECT_EQ(card.entries, (std::vector<std::string>{memoryTitle(1), "Samsung 8 GB DDR4 2400 MHz", memoryTitle(3),
                                                      looked("detail.mem.unkownmaker") + " 8 GB DDR4 "}));

    // With no memory_slots item, a record holding SPMemoryDataType is read as a single module,
    // numbered 1, with that field as its size.
    profile({}, {Dict{{"SPMemoryDataType", "16 GB"}, {"dimm_manufacturer", "Hynix"}, {"dimm_type", "LPDDR4"}}});
    EXPECT_EQ(MemoryInformationCard(sources()).entries, (std::vector<std::string>{memoryTitle(1), "Hynix 16 GB LPDDR4"}));

    // One record that is not a dictionary leaves no module rows at all, not just that one skipped.
    profile({}, {Dict{{"SPMemoryDataType", "16 GB"}}, "not a record"});
    EXPECT_TRUE(MemoryInformationCard(sources()).entries.empty());
}

TEST_F(HardwareCards, TheGraphicsCardNeedsAModel) {
    // The header needs sppci_model. The device type spdisplays_gpu shows as "GPU", the built-in
    // bus shows the built-in text, and the vendor's bracketed part is lower-cased.
    profile({}, {}, {Dict{{"sppci_model", "Navi 22"}, {"sppci_device_type", "spdisplays_gpu"}, {"sppci_bus", "spdisplays_builtin"},
                          {"spdisplays_vendor", "Advanced Micro Devices, Inc. [AMD/ATI]"}}});
    const std::string unknown = looked("detail.video.unknown");
    const CardData linuxCard = {"icon_overview_VideoCardLogo", looked("detail.video.card"), "Navi 22",
                                looked("detail.video.type"), "GPU", looked("detail.video.total"),
                                looked("detail.video.buildin"), looked("detail.video.vendor"),
                                "Advanced Micro Devices, Inc. [amd/ati]"};
    // No graphics card on Linux has a Metal family: the row that could only read "Unknown" is left out.
    EXPECT_EQ(VideoCardInformationCard(sources()).cardData(), linuxCard);
    // Under the macos layout the card adds the detail.video.metal row. Its value is the unknown
    // text with only its first letter upper-case.
    setenv("KXP_SETTING_LAYOUT", "macos", 1);
    CardData macCard = linuxCard;
    macCard.push_back(looked("detail.video.metal"));
    macCard.push_back(QString::fromStdString(unknown).toUpper().left(1).toStdString() +
                      QString::fromStdString(unknown).toLower().mid(1).toStdString());
    EXPECT_EQ(VideoCardInformationCard(sources()).cardData(), macCard);
    // The variable is unset before the next build, so later cards see the default layout again.
    unsetenv("KXP_SETTING_LAYOUT");
    // A graphics record without sppci_model gives no graphics card, yet its display list still
    // feeds the monitor cards.
    profile({}, {}, {Dict{{"spdisplays_ndrvs", Array{Dict{{"_name", "Panel"}}}}}});
    EXPECT_EQ(VideoCardInformationCard(sources()).cardData(), std::nullopt);
    EXPECT_EQ(MonitorInformationCard::availableCards(sources()).size(), 1u) << "the display is shown all the same";
}

TEST_F(HardwareCards, DisplayCards) {
    // In the first display, _name spdisplays_display gives the default video header, the product
    // id is upper-cased, missing ids show the upper-cased unknown text, a missing mirror value
    // shows plain unknown, and year and week of "0" are left out. In the second display, a missing
    // _name gives the unknown video header and a missing resolution drops its row. A missing main
    // flag reads as the bool0 text, and year 2021 with week 31 are shown.
    profile({}, {}, gpuWith({
                        Dict{{"_name", "spdisplays_display"}, {"_spdisplays_pixels", "2880 x 1800"},
                             {"spdisplays_main", "spdisplays_yes"}, {"_spdisplays_display-product-id", "a050"},
                             {"_spdisplays_display-year", "0"}, {"_spdisplays_display-week", "0"}},
                        Dict{{"_spdisplays_display-vendor-id", "10ac"}, {"_spdisplays_display-year", "2021"},
                             {"_spdisplays_display-week", "31"}, {"spdisplays_mirror", "spdisplays_off"}},
                    }));
    const auto cards = MonitorInformationCard::availableCards(sources());
    ASSERT_EQ(cards.size(), 2u);
    const std::string unknown = looked("detail.monitor.unknown");
    const std::string upperUnknown = QString::fromStdString(unknown).toUpper().toStdString();
    EXPECT_EQ(cards[0].cardData(),
              (CardData{"icon_overview_MonitorLogo", looked("detail.monitor.title") + " #1", looked("detail.monitor.defaultvideo"),
                        looked("detail.monitor.resolution"), "2880 x 1800", looked("detail.monitor.main"),
                        looked("detail.monitor.bool1"), looked("detail.monitor.image"), unknown,
                        looked("detail.monitor.product"), "A050", looked("detail.monitor.serialNumber"), upperUnknown,
                        looked("detail.monitor.vendorId"), upperUnknown}));
    EXPECT_EQ(cards[1].cardData(),
              (CardData{"icon_overview_MonitorLogo", looked("detail.monitor.title") + " #2",
                        looked("detail.monitor.unknownvideo"), looked("detail.monitor.main"), looked("detail.monitor.bool0"),
                        looked("detail.monitor.image"), looked("detail.monitor.off"), looked("detail.monitor.product"),
                        upperUnknown, looked("detail.monitor.serialNumber"), upperUnknown, looked("detail.monitor.vendorId"),
                        "10AC", looked("detail.monitor.year"), "2021", looked("detail.monitor.week"), "31"}));

    // With a single display the title carries no number.
    profile({}, {}, gpuWith({Dict{{"_name", "DELL U2720Q"}}}));
    ASSERT_EQ(MonitorInformationCard::availableCards(sources()).size(), 1u);
    EXPECT_EQ(MonitorInformationCard::availableCards(sources())[0].headerKey, looked("detail.monitor.title")) << "one display: no number";

    // A display entry that is not a dictionary gives no card.
    profile({}, {}, gpuWith({"not a display"}));
    EXPECT_TRUE(MonitorInformationCard::availableCards(sources()).empty());
}

TEST_F(HardwareCards, EveryGraphicsCardAndEveryDisplayOfEachAreShownNumberedAcrossCards) {
    // A laptop with two graphics processors, each driving its own displays.
    const Array displays = {
        Dict{{"sppci_model", "CometLake-H GT2 [UHD Graphics]"},
             {"spdisplays_ndrvs", Array{Dict{{"_name", "spdisplays_display"}, {"_spdisplays_pixels", "3840 x 2400"}}}}},
        Dict{{"sppci_model", "TU117M [GeForce GTX 1650 Ti Mobile]"},
             {"spdisplays_ndrvs", Array{Dict{{"_name", "DELL P2419H"}}, Dict{{"_name", "LG 27UL850"}}}}},
        Dict{{"sppci_model", "Matrox G200eR2"}},
    };
    // Graphics cards follow the record order, including the one that drives no display. Monitor
    // numbers run across all graphics cards, so the second card's two displays become #2 and #3.
    profile({}, {}, displays);
    const auto graphics = VideoCardInformationCard::availableCards(sources());
    ASSERT_EQ(graphics.size(), 3u);
    EXPECT_EQ(graphics[0].headerValue, "CometLake-H GT2 [UHD Graphics]");
    EXPECT_EQ(graphics[1].headerValue, "TU117M [GeForce GTX 1650 Ti Mobile]");
    EXPECT_EQ(graphics[2].headerValue, "Matrox G200eR2");

    const auto monitors = MonitorInformationCard::availableCards(sources());
    ASSERT_EQ(monitors.size(), 3u);
    const std::string title = looked("detail.monitor.title");
    EXPECT_EQ(monitors[0].headerKey, title + " #1");
    EXPECT_EQ(monitors[0].headerValue, looked("detail.monitor.defaultvideo"));
    EXPECT_EQ(monitors[1].headerKey, title + " #2");
    EXPECT_EQ(monitors[1].headerValue, "DELL P2419H");
    EXPECT_EQ(monitors[2].headerKey, title + " #3");
    EXPECT_EQ(monitors[2].headerValue, "LG 27UL850");

    const auto cards = HardwareSpecification::availableSpecificationCardsFrom(sources());
    std::vector<std::string> headers;
    for (const auto& card : cards)
        if (card.at(0) == "icon_overview_VideoCardLogo" || card.at(0) == "icon_overview_MonitorLogo")
            headers.push_back(card.at(2));
    // In the full card list every graphics card comes before any monitor card.
    EXPECT_EQ(headers, (std::vector<std::string>{"CometLake-H GT2 [UHD Graphics]", "TU117M [GeForce GTX 1650 Ti Mobile]",
                                                 "Matrox G200eR2", looked("detail.monitor.defaultvideo"), "DELL P2419H",
                                                 "LG 27UL850"}));
}

TEST_F(HardwareCards, TheHybridLaptopShowsItsSecondCardAndItsMonitor) {
    // What our profiler printed for the fixture machine with an Intel and an NVIDIA card.
    fake.output("SPDisplaysDataType",
                kxptest::readFile(TestEnvironment::sourceDir() /
                                  "tests/Platform/fixtures/SystemProfiler/hybrid/golden/SPDisplaysDataType.plist"));
    // Clears the cache, so the fixture output is read instead of output kept earlier.
    fs::remove_all(SystemProfiler::cacheFile("SPDisplaysDataType").parent_path());
    std::vector<std::string> headers;
    for (const auto& card : HardwareSpecification::availableSpecificationCardsFrom(sources()))
        if (card.at(0) == "icon_overview_VideoCardLogo" || card.at(0) == "icon_overview_MonitorLogo")
            headers.push_back(card.at(1) + ": " + card.at(2));
    const std::string title = looked("detail.monitor.title");
    const std::string card = looked("detail.video.card");
    EXPECT_EQ(headers, (std::vector<std::string>{card + ": CometLake-H GT2 [UHD Graphics]",
                                                 card + ": TU117M [GeForce GTX 1650 Ti Mobile]",
                                                 title + " #1: " + looked("detail.monitor.defaultvideo"),
                                                 title + " #2: DELL P2419H"}));
}

TEST_F(HardwareCards, TheDiskCardShowsTheVolume) {
    // The view model reads the same tree and volume, giving the total size the card's header must
    // contain.
    const DiskSpecificationsViewModel disk(system.root(), volume);
    const HardDiskInformationCard card(sources());
    ASSERT_TRUE(card.cardData());
    EXPECT_EQ(card.headerKey, looked("detail.disk.name"));
    // Free space moves while tests run; the total does not.
    EXPECT_NE(card.headerValue->find(readableDiskSize(static_cast<double>(disk.mainStorageTotalBytes()))), std::string::npos)
        << *card.headerValue;
    // With an ext4 root on /dev/sda2 the rows are the volume label and the not-encrypted text.
    EXPECT_EQ(card.entries, (std::vector<std::string>{looked("detail.disk.diskName"), "Debian Root",
                                                      looked("detail.disk.crypt"), looked("detail.disk.crypt0")}));

    // Root is now mounted from /dev/mapper/root, which resolves to dm-0. Its device-mapper uuid
    // starts with CRYPT-LUKS2, which turns the last row into the encrypted text.
    system.file("sys/devices/virtual/block/dm-0/dm/uuid", "CRYPT-LUKS2-0123-root\n")
        .symlink("sys/class/block/dm-0", "../../devices/virtual/block/dm-0")
        .symlink("dev/mapper/root", "../dm-0")
        .file("proc/self/mountinfo", "22 1 254:0 / / rw - ext4 /dev/mapper/root rw\n");
    const HardDiskInformationCard encrypted(sources());
    EXPECT_EQ(encrypted.entries.back(), looked("detail.disk.crypt1"));

    // An overlay root has no block device behind it, so encryption is not known and its row is
    // left out.
    system.file("proc/self/mountinfo", "22 1 0:52 / / rw - overlay overlay rw\n");
    EXPECT_EQ(HardDiskInformationCard(sources()).entries.size(), 2u) << "nothing said about encryption: no row";

    // A volume path that does not exist gives no disk card at all.
    const HardwareSpecification::Sources missing{system.root(), volume / "missing", fake.program()};
    EXPECT_EQ(HardDiskInformationCard(missing).cardData(), std::nullopt);
}

TEST(SpecificationCard, EntriesComeInPairsAndTheHeaderDecides) {
    // addEntry keeps a pair only when both sides are present, and an empty string counts as
    // present. cardData needs a header value; once it is set, the same entries appear.
    SpecificationCard card("logo", "K", std::nullopt);
    card.addEntry("a", std::nullopt);
    card.addEntry(std::nullopt, "b");
    card.addEntry("a", "");
    EXPECT_EQ(card.entries, (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(card.cardData(), std::nullopt);
    card.headerValue = "V";
    EXPECT_EQ(card.cardData(), (CardData{"logo", "K", "V", "a", ""}));
    // A card built without a header value gives no card data.
    EXPECT_EQ(BluetoothDeviceInformationCard("icon_overview_BluetoothLogo", std::nullopt, std::nullopt).cardData(),
              std::nullopt);
}
