/*
 * Builds the hardware specification cards from parsed system profiler output. Each card class
 * fills a header key and value in its constructor, then adds label and value rows, skipping any
 * row whose value is missing. availableSpecificationCardsFrom builds the cards in a fixed order
 * and flattens each into a CardData list. A card that lacks a header key or value is dropped.
 * Every label and fallback text is looked up in the overview string table.
 */
#include "PLHardwareSpecificationModel.h"

#include <QString>


#include "KXPelorin/Main/Home/Model/ReadableDiskSize.h"
#include "KXPelorin/Main/Home/Model/SystemProfiler.h"
#include "KXPelorinLib/Hardware/AppleSpecificationsViewModel.h"
#include "KXPelorinLib/Hardware/DiskSpecificationsViewModel.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/Layout.h"

using platform::Array;
using platform::Dict;
using platform::Value;

namespace {

// Every row label and fallback text in this file goes through this lookup.
std::string looked(const std::string& key) { return StringExtension::localized(key, StringExtension::overview()); }

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    // An empty search text would match at position 0 forever, so it returns the text unchanged.
    if (what.empty()) return text;
    // The search resumes after the inserted text, so a replacement that contains the search text
    // is not scanned again: replacing "metal" with "metal " in "metal3" gives "metal 3" once.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Converted through QString so that letters outside ASCII are upper-cased too.
std::string upper(const std::string& text) { return QString::fromStdString(text).toUpper().toStdString(); }

// Each word (between blanks, tabs and line ends) with its first letter in upper case, the rest lower.
std::string capitalized(const std::string& text) {
    // The whole text is lowered first, so "NVIDIA corp" becomes "Nvidia Corp".
    QString out = QString::fromStdString(text).toLower();
    bool wordStart = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            wordStart = true;
        } else if (wordStart) {
            out[i] = c.toUpper();
            wordStart = false;
        }
    }
    return out.toStdString();
}

// The first record of a profiler list, when it is a dictionary.
const Dict* firstRecord(const Array& list) { return list.empty() ? nullptr : list.front().get<Dict>(); }

// A field that holds a text.
std::optional<std::string> field(const Dict* record, const std::string& key) {
    // It yields nothing for a null record, a missing key or a value that is not text, and numeric
    // fields are not returned here.
    if (!record) return std::nullopt;
    const auto it = record->find(key);
    if (it == record->end()) return std::nullopt;
    if (const auto* text = it->second.get<std::string>()) return *text;
    return std::nullopt;
}

Array cachedList(const std::string& type, const HardwareSources& sources) {
    // Runs the profiler through callSystemProfilerEx; the model, processor, memory and graphics
    // cards use this.
    return SystemProfiler::parseSystemProfilerOutputData(SystemProfiler::callSystemProfilerEx(type, sources.profiler));
}

Array freshList(const std::string& type, const HardwareSources& sources) {
    // Runs the profiler through the plain callSystemProfiler; the monitor list and the
    // virtual-machine check use this.
    return SystemProfiler::parseSystemProfilerOutputData(SystemProfiler::callSystemProfiler(type, sources.profiler));
}

std::string modelLogo(const std::optional<std::string>& machineName) {
    // A missing name gets this picture, but a name that matches none of the texts below gets a
    // different icon.
    if (!machineName) return "overview_macbook_s";
    const std::string name = QString::fromStdString(*machineName).toLower().toStdString();
    // The order of checks decides ties: "imac pro" matches "imac" and never reaches the later
    // tests.
    if (name.find("imac") != std::string::npos) return "overview_imac_s";
    if (name.find("mac mini") != std::string::npos) return "overview_macmini_s";
    if (name.find("macbook pro") != std::string::npos) return "overview_macbook_pro_s";
    if (name.find("macbook air") != std::string::npos) return "overview_macbook_air_s";
    return "icon_overview_macbook";
}

// Pieces of a text between separators, empty ones dropped.
std::vector<std::string> pieces(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Looping while start ≤ size also takes the piece after the last separator. "proc 10:4:6"
    // split at ':' gives "proc 10", "4" and "6", and "a::b" gives just "a" and "b".
    while (start <= text.size()) {
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::optional<std::string> piece(const std::vector<std::string>& list, std::size_t index) {
    // An index past the end gives nothing, so addEntry drops that row.
    return index < list.size() ? std::optional(list[index]) : std::nullopt;
}

}  // namespace

SpecificationCard::SpecificationCard(std::string logo, std::optional<std::string> key,
                                     std::optional<std::string> value, std::vector<std::string> list)
    : logoIdentifier(std::move(logo)), headerKey(std::move(key)), headerValue(std::move(value)), entries(std::move(list)) {}

void SpecificationCard::addEntry(const std::optional<std::string>& key, const std::optional<std::string>& value) {
    // A row is added only when both parts are present, so entries always alternates label and
    // value.
    if (!key || !value) return;
    entries.push_back(*key);
    entries.push_back(*value);
}

std::optional<CardData> SpecificationCard::cardData() const {
    // The flattened form is logo, header key, header value, then label, value, label, value and so
    // on.
    if (!headerKey || !headerValue) return std::nullopt;
    CardData data = {logoIdentifier, *headerKey, *headerValue};
    data.insert(data.end(), entries.begin(), entries.end());
    return data;
}

ModelInformationCard::ModelInformationCard(const HardwareSources& sources)
    : SpecificationCard("", looked("detail.model"), std::nullopt) {
    // The name, identifier, model number, firmware versions and serial all come from the first
    // hardware record; with no record, each of those rows is dropped and the header falls back to
    // the unknown-model text.
    const Array list = cachedList("SPHardwareDataType", sources);
    const Dict* record = firstRecord(list);
    const auto machineName = field(record, "machine_name");
    logoIdentifier = modelLogo(machineName);
    headerValue = machineName ? *machineName : looked("Unknown model");

    // The system row reads "type version", or just the type when the version is empty.
    std::string system = AppleSpecificationsViewModel::osType(sources.root);
    if (const auto version = AppleSpecificationsViewModel::osVersion(sources.root); !version.empty())
        system += " " + version;
    addEntry(looked("detail.model.id"), field(record, "machine_model"));
    addEntry(looked("detail.model.model"), field(record, "model_number"));
    addEntry(looked("detail.model.sv"), system);
    addEntry(looked("detail.model.hv"), field(record, "boot_rom_version"));
    addEntry(looked("detail.model.lpv"), field(record, "os_loader_version"));
    addEntry(looked("detail.model.seq"), field(record, "serial_number"));
    // The boot-disk row takes the main storage name from the disk view model.
    addEntry(looked("detail.model.boot"), DiskSpecificationsViewModel(sources.root, sources.volume).mainStorageName());
}

ProcessorInformationCard::ProcessorInformationCard(const HardwareSources& sources)
    : SpecificationCard("icon_overview_CpuLogo", looked("detail.cpu.name"), std::nullopt) {
    const Array list = cachedList("SPHardwareDataType", sources);
    const Dict* record = firstRecord(list);
    const std::string unknown = looked("detail.cpu.unknown");
    // chip_type wins over cpu_type, and the localized unknown text is used when both are missing.
    std::string name = field(record, "chip_type").value_or(field(record, "cpu_type").value_or(unknown));
    // A literal "Unknown" inside the profiler's name is swapped for the localized word.
    headerValue = replaced(name, "Unknown", unknown);

    std::optional<std::string> count;
    // The processor count may come as text or as an integer, and both become text.
    if (record)
        if (auto it = record->find("number_processors"); it != record->end()) {
            if (const auto* text = it->second.get<std::string>()) count = *text;
            else if (const auto* number = it->second.get<std::int64_t>()) count = std::to_string(*number);
        }
    if (!count) return;
    // Trace of "proc 10:4:6": parts are "proc 10", "4" and "6", and words are "proc" and "10", so
    // the rows read 10 cores, 4 performance and 6 efficiency. This form returns early and adds no
    // type, frequency or cache rows.
    if (count->find("proc") != std::string::npos && count->find(':') != std::string::npos) {
        // "proc 10:4:6": all, performance and efficiency cores.
        const auto parts = pieces(*count, ':');
        const auto words = parts.empty() ? std::vector<std::string>{} : pieces(parts[0], ' ');
        addEntry(looked("detail.cpu.cores"), piece(words, 1));
        addEntry(looked("detail.cpu.pcores"), piece(parts, 1));
        addEntry(looked("detail.cpu.ecores"), piece(parts, 2));
        return;
    }
    // A plain count such as "8" goes here, and the type row repeats the header name.
    addEntry(looked("detail.cpu.cores"), count);
    addEntry(looked("detail.cpu.type"), headerValue);
    addEntry(looked("detail.cpu.frequency"), field(record, "current_processor_speed"));
    addEntry(looked("detail.cpu.cache2"), field(record, "l2_cache_core"));
    addEntry(looked("detail.cpu.cache3"), field(record, "l3_cache"));
}

MemoryInformationCard::MemoryInformationCard(const HardwareSources& sources)
    : SpecificationCard("icon_overview_MemoryLogo", looked("detail.mem.name"), std::nullopt) {
    const Array hardware = cachedList("SPHardwareDataType", sources);
    // The header shows the hardware record's total memory, with the processor table's unknown text
    // as its fallback.
    headerValue = field(firstRecord(hardware), "physical_memory").value_or(looked("detail.cpu.unknown"));

    const Array list = cachedList("SPMemoryDataType", sources);
    const Dict* first = firstRecord(list);
    if (!first) return;
    const std::string unknownMaker = looked("detail.mem.unkownmaker");
    const auto title = [](std::size_t n) {
        // Formats the numbered title for module n.
        return StringExtension::localizedFormat("detail.mem.namepromt", {PLFormatArgument(n)},
                                                StringExtension::overview());
    };
    // Slot form: the first record lists the modules under "_items".
    const Array* moduleList = nullptr;
    if (!first->empty())
        if (auto it = first->find("_items"); it != first->end()) moduleList = it->second.get<Array>();
    // The slot form is used only when "_items" exists and every element in it is a dictionary;
    // otherwise the code falls through to the record form.
    if (moduleList && std::all_of(moduleList->begin(), moduleList->end(), [](const Value& v) { return v.is<Dict>(); })) {
        std::size_t n = 0;
        for (const auto& entry : *moduleList) {
            // The counter advances before the empty check, so an empty slot still uses up its
            // number: if slot 1 is empty and slot 2 is filled, the only row is titled 2.
            ++n;
            const Dict* module = entry.get<Dict>();
            const auto size = field(module, "dimm_size");
            if (size == "empty") continue;
            auto speed = field(module, "dimm_speed");
            // A speed of "0 MHz" is dropped, which leaves an empty piece at the end of the row.
            if (speed == "0 MHz") speed.reset();
            // Missing pieces become empty strings, and the pieces are joined with single blanks
            // after the maker name.
            addEntry(title(n), field(module, "dimm_manufacturer").value_or(unknownMaker) + " " + size.value_or("") +
                                   " " + field(module, "dimm_type").value_or("") + " " + speed.value_or(""));
        }
        return;
    }
    // Record form: every record is a module.
    if (!std::all_of(list.begin(), list.end(), [](const Value& v) { return v.is<Dict>(); })) return;
    std::size_t n = 0;
    for (const auto& element : list) {
        const Dict* module = element.get<Dict>();
        // Here the counter advances for every record, so the titles run 1, 2, 3 without gaps.
        addEntry(title(++n), field(module, "dimm_manufacturer").value_or(unknownMaker) + " " +
                                 field(module, "SPMemoryDataType").value_or("") + " " +
                                 field(module, "dimm_type").value_or(""));
    }
}

VideoCardInformationCard::VideoCardInformationCard(const HardwareSources& sources)
    : VideoCardInformationCard(firstRecord(cachedList("SPDisplaysDataType", sources))) {}

std::vector<VideoCardInformationCard> VideoCardInformationCard::availableCards(const HardwareSources& sources) {
    std::vector<VideoCardInformationCard> cards;
    for (const auto& element : cachedList("SPDisplaysDataType", sources))
        if (const Dict* record = element.get<Dict>()) cards.emplace_back(record);
    return cards;
}

VideoCardInformationCard::VideoCardInformationCard(const Dict* record)
    : SpecificationCard("icon_overview_VideoCardLogo", looked("detail.video.card"), std::nullopt) {
    // Without a model name the card has no header value, so cardData yields nothing.
    headerValue = field(record, "sppci_model");
    const std::string unknown = looked("detail.video.unknown");
    addEntry(looked("detail.video.type"),
             upper(replaced(field(record, "sppci_device_type").value_or(unknown), "spdisplays_", "")));
    addEntry(looked("detail.video.total"),
             replaced(replaced(field(record, "sppci_bus").value_or(unknown), "spdisplays_", ""), "builtin",
                      looked("detail.video.buildin")));
    addEntry(looked("detail.video.cores"), field(record, "sppci_cores"));
    addEntry(looked("detail.video.vendor"),
             capitalized(replaced(field(record, "spdisplays_vendor").value_or(unknown), "sppci_vendor_", "")));
    // No graphics card here has that family: the row could only read "Unknown".
    if (platform::Layout::kind() == platform::LayoutKind::linux) return;
    const std::string metal = replaced(field(record, "spdisplays_mtlgpufamilysupport").value_or(unknown), "spdisplays_", "");
    // Example: "spdisplays_metal3" becomes "metal3", then "metal 3", then "Metal 3".
    addEntry(looked("detail.video.metal"), capitalized(replaced(metal, "metal", "metal ")));
}

HardDiskInformationCard::HardDiskInformationCard(const HardwareSources& sources)
    : SpecificationCard("icon_overview_HardDiskLogo", std::nullopt, std::nullopt) {
    const DiskSpecificationsViewModel disk(sources.root, sources.volume);
    // One file-system query: a total of 0 means it failed.
    const std::int64_t total = disk.mainStorageTotalBytes();
    // When total is not positive, the header key stays empty, so cardData yields nothing and the
    // card is dropped.
    if (total <= 0) return;
    const std::int64_t available = disk.mainStorageAvailableBytes();
    headerKey = looked("detail.disk.name");
    // The header places the available size first and the total second, each turned into readable
    // text by readableDiskSize.
    headerValue = StringExtension::localizedFormat(
        "detail.disk.des",
        {PLFormatArgument(readableDiskSize(static_cast<double>(available))),
         PLFormatArgument(readableDiskSize(static_cast<double>(total)))},
        StringExtension::overview());
    addEntry(looked("detail.disk.diskName"), disk.mainStorageName());
    // The encryption row appears only when the disk view model reports a known state.
    if (const auto encrypted = disk.mainStorageEncrypted())
        addEntry(looked("detail.disk.crypt"), looked(*encrypted ? "detail.disk.crypt1" : "detail.disk.crypt0"));
}

std::vector<MonitorInformationCard> MonitorInformationCard::availableCards(const HardwareSources& sources) {
    // Each graphics record lists the displays it drives.
    const Array list = freshList("SPDisplaysDataType", sources);
    std::vector<const Dict*> displays;
    for (const auto& element : list) {
        const Dict* record = element.get<Dict>();
        if (!record) continue;
        const auto it = record->find("spdisplays_ndrvs");
        const Array* list = it == record->end() ? nullptr : it->second.get<Array>();
        if (!list) continue;
        for (const auto& display : *list)
            if (const Dict* entry = display.get<Dict>()) displays.push_back(entry);
    }
    std::vector<MonitorInformationCard> cards;
    const std::string unknown = looked("detail.monitor.unknown");
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const Dict* display = displays[i];
        std::string title = looked("detail.monitor.title");
        // Numbering is added only when there are several displays, as "title #1" and "title #2".
        if (displays.size() != 1) title += " #" + std::to_string(i + 1);
        // The profiler's generic display name is replaced by the localized default name.
        const std::string name = replaced(field(display, "_name").value_or(looked("detail.monitor.unknownvideo")),
                                          "spdisplays_display", looked("detail.monitor.defaultvideo"));
        MonitorInformationCard card("icon_overview_MonitorLogo", title, name);
        card.addEntry(looked("detail.monitor.resolution"), field(display, "_spdisplays_pixels"));
        card.addEntry(looked("detail.monitor.realresolution"), field(display, "_spdisplays_resolution"));
        std::string main = replaced(field(display, "spdisplays_main").value_or(looked("detail.monitor.bool0")),
                                    "spdisplays_", "");
        // The main flag goes from "spdisplays_yes" to "yes" to the localized yes text, and "no"
        // likewise becomes the localized no.
        main = replaced(replaced(main, "yes", looked("detail.monitor.bool1")), "no", looked("detail.monitor.bool0"));
        card.addEntry(looked("detail.monitor.main"), main);
        std::string mirror = replaced(field(display, "spdisplays_mirror").value_or(unknown), "spdisplays_", "");
        // Example: "spdisplays_off" becomes "off" and then the localized off text.
        mirror = replaced(replaced(mirror, "on", looked("detail.monitor.on")), "off", looked("detail.monitor.off"));
        card.addEntry(looked("detail.monitor.image"), mirror);
        // The product, serial and vendor identifiers are shown upper-cased, with the unknown text
        // when a field is missing.
        card.addEntry(looked("detail.monitor.product"), upper(field(display, "_spdisplays_display-product-id").value_or(unknown)));
        card.addEntry(looked("detail.monitor.serialNumber"),
                      upper(field(display, "_spdisplays_display-serial-number").value_or(unknown)));
        card.addEntry(looked("detail.monitor.vendorId"), upper(field(display, "_spdisplays_display-vendor-id").value_or(unknown)));
        for (const auto& [key, rowTitle] : {std::pair{"_spdisplays_display-year", "detail.monitor.year"},
                                            std::pair{"_spdisplays_display-week", "detail.monitor.week"}})
            if (auto value = field(display, key); value && *value != "0") card.addEntry(looked(rowTitle), value);
        cards.push_back(std::move(card));
    }
    return cards;
}

std::vector<CardData> HardwareSpecification::availableSpecificationCards() {
    // Default-constructed sources are used for the profiler program and the file-system roots.
    return availableSpecificationCardsFrom(Sources{});
}

std::vector<CardData> HardwareSpecification::availableSpecificationCardsFrom(const Sources& sources) {
    const auto model = field(firstRecord(freshList("SPHardwareDataType", sources)), "machine_model");
    // A machine identifier containing "VMware" makes the memory card be skipped.
    const bool virtualMachine = model && model->find("VMware") != std::string::npos;

    std::vector<CardData> cards;
    // Only cards whose cardData yields a value are kept, in the order the calls below run.
    const auto keep = [&cards](const SpecificationCard& card) {
        if (auto data = card.cardData()) cards.push_back(std::move(*data));
    };
    keep(ModelInformationCard(sources));
    keep(ProcessorInformationCard(sources));
    if (!virtualMachine) keep(MemoryInformationCard(sources));
    for (const auto& videoCard : VideoCardInformationCard::availableCards(sources)) keep(videoCard);
    keep(HardDiskInformationCard(sources));
    // This card has no header key or value, so keep adds nothing for it.
    keep(BluetoothDeviceInformationCard("icon_overview_BluetoothLogo", std::nullopt, std::nullopt));
    for (const auto& monitor : MonitorInformationCard::availableCards(sources)) keep(monitor);
    return cards;
}
