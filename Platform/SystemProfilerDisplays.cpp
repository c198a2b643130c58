/*
 * Lists the DRM cards under the root's sys/class/drm and orders them with the boot VGA device
 * first. For each card it builds one GPU record: the name comes from its PCI IDs, the bus kind
 * from its resolved sysfs path, and a monitor record is added for each connected output whose EDID
 * parses. Outputs are the card's "cardN-<connector>" entries, sorted in natural order. When
 * exactly one monitor is found across all cards, that monitor is marked main.
 */
#include "SystemProfilerDisplays.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "SystemProfilerEdid.h"
#include "SystemProfilerText.h"

namespace platform::profiler {

namespace fs = std::filesystem;

namespace {

struct Card {
    fs::path folder;  // <root>/sys/class/drm/cardN
    long number = 0;
    bool bootVga = false;
};

// "card0" → 0; nothing for connectors ("card0-eDP-1") and other entries.
std::optional<long> cardNumber(const std::string& name) {
    // A bare "card" or any non-digit after the prefix rejects the name, so stol only ever sees
    // digits.
    if (!name.starts_with("card") || name.size() == 4 || name.find_first_not_of("0123456789", 4) != std::string::npos)
        return std::nullopt;
    return std::stol(name.substr(4));
}

std::string hex(unsigned value) {
    // Callers pass 16- and 32-bit values, whose at most eight hex digits fit the buffer; no "0x"
    // prefix is added here.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", value);
    return buffer;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty string, which parseEdid rejects as shorter than
    // a block.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Natural order, so "DP-2" comes before "DP-10".
bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = a.find_first_not_of("0123456789", i), ej = b.find_first_not_of("0123456789", j);
            ei = ei == std::string::npos ? a.size() : ei;
            ej = ej == std::string::npos ? b.size() : ej;
            // Digit runs are cut to 18 digits so stoull cannot overflow. For "DP-2" against
            // "DP-10", the characters match up to "-", then 2 is compared with 10, so "DP-2" sorts
            // first.
            const auto na = std::stoull(a.substr(i, std::min<std::size_t>(ei - i, 18)));
            const auto nb = std::stoull(b.substr(j, std::min<std::size_t>(ej - j, 18)));
            if (na != nb) return na < nb;
            i = ei, j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i, ++j;
        }
    }
    // When one string is a prefix of the other, the shorter one sorts first; equal strings give
    // false, which keeps the ordering strict.
    return a.size() - i < b.size() - j;
}

// Panels built into the machine.
bool isInternal(const std::string& connector) {
    for (const char* type : {"eDP-", "LVDS-", "DSI-"})
        if (connector.starts_with(type)) return true;
    return false;
}

std::optional<Dict> monitor(const fs::path& output, const std::string& connector) {
    // An absent status attribute compares unequal as well, so it counts as disconnected.
    if (readAttribute(output / "status") != "connected") return std::nullopt;
    const auto edid = parseEdid(readAll(output / "edid"));
    if (!edid) return std::nullopt;
    Dict display;
    if (!edid->name.empty()) display["_name"] = edid->name;
    else if (isInternal(connector)) display["_name"] = "spdisplays_display";
    if (edid->width > 0 && edid->height > 0)
        display["_spdisplays_pixels"] = std::to_string(edid->width) + " x " + std::to_string(edid->height);
    display["_spdisplays_display-product-id"] = hex(edid->productCode);
    display["_spdisplays_display-vendor-id"] = hex(edid->manufacturer);
    // The numeric serial is preferred; the text descriptor is used only when the number is zero.
    if (edid->serialNumber != 0) display["_spdisplays_display-serial-number"] = hex(edid->serialNumber);
    else if (!edid->serialText.empty()) display["_spdisplays_display-serial-number"] = edid->serialText;
    if (edid->year > 0) display["_spdisplays_display-year"] = std::to_string(edid->year);
    if (edid->week > 0) display["_spdisplays_display-week"] = std::to_string(edid->week);
    return display;
}

}  // namespace

Array SystemProfilerDisplays::items() const {
    std::vector<Card> cards;
    std::error_code ec;
    for (fs::directory_iterator it(root_ / "sys/class/drm", ec), end; !ec && it != end; it.increment(ec)) {
        if (auto number = cardNumber(it->path().filename().string()))
            cards.push_back({it->path(), *number, readAttribute(it->path() / "device/boot_vga") == "1"});
    }
    std::sort(cards.begin(), cards.end(), [](const Card& a, const Card& b) {
        // Cards whose boot_vga reads "1" sort first, then by number; for example, a booting card1
        // comes before card0.
        return a.bootVga != b.bootVga ? a.bootVga : a.number < b.number;
    });

    Array records;
    std::size_t displayCount = 0;
    for (const auto& card : cards) {
        Dict gpu{{"sppci_device_type", "spdisplays_gpu"}};
        const fs::path device = card.folder / "device";
        const auto vendorId = readInteger(device / "vendor", 16);
        const auto deviceId = readInteger(device / "device", 16);
        // Both IDs must be readable and fit in 16 bits before they are used for name lookup or
        // printed.
        const bool pci = vendorId && deviceId && *vendorId >= 0 && *vendorId <= 0xFFFF && *deviceId >= 0 &&
                         *deviceId <= 0xFFFF;
        std::optional<std::string> model;
        if (pci) {
            model = names_.device(static_cast<std::uint16_t>(*vendorId), static_cast<std::uint16_t>(*deviceId));
            if (auto vendor = names_.vendor(static_cast<std::uint16_t>(*vendorId))) gpu["spdisplays_vendor"] = *vendor;
            gpu["spdisplays_vendor-id"] = "0x" + hex(static_cast<unsigned>(*vendorId));
            gpu["spdisplays_device-id"] = "0x" + hex(static_cast<unsigned>(*deviceId));
        }
        if (model) gpu["sppci_model"] = *model;
        gpu["_name"] = model ? *model : card.folder.filename().string();
        // A device straight on the host bridge is part of the chipset; one behind a port is a card.
        const fs::path real = fs::canonical(device, ec);
        // For a device that resolves to …/pci0000:00/0000:00:02.0, the parent starts with "pci",
        // so the device sits on a root bus. If canonical fails, a device with valid IDs is treated
        // as a card, and a non-PCI device always counts as built-in.
        const bool onRootBus = !ec && real.parent_path().filename().string().starts_with("pci");
        gpu["sppci_bus"] = !pci || onRootBus ? "spdisplays_builtin" : "spdisplays_pcie";

        // Connector entries inside the card folder look like "card0-eDP-1"; the part after this
        // prefix, "eDP-1", is what isInternal checks.
        const std::string prefix = card.folder.filename().string() + "-";
        std::vector<std::string> outputs;
        // This constructor resets ec on success, so a failed canonical call above does not cut the
        // listing short.
        for (fs::directory_iterator it(card.folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.starts_with(prefix)) outputs.push_back(name);
        }
        std::sort(outputs.begin(), outputs.end(), naturalLess);
        Array monitors;
        for (const auto& output : outputs)
            if (auto display = monitor(card.folder / output, output.substr(prefix.size())))
                monitors.push_back(std::move(*display));
        // The count covers all cards, so the main-display rule below sees the whole machine.
        displayCount += monitors.size();
        // A card without monitors gets no list at all, which the marking loop relies on when it
        // calls find.
        if (!monitors.empty()) gpu["spdisplays_ndrvs"] = std::move(monitors);
        records.push_back(std::move(gpu));
    }
    // "Main" means something only when there is one display to choose.
    if (displayCount == 1)
        for (auto& record : records) {
            // Only the card holding the single display has a list, and its front() element is that
            // display.
            auto& gpu = *record.get<Dict>();
            if (auto it = gpu.find("spdisplays_ndrvs"); it != gpu.end())
                (*it->second.get<Array>()->front().get<Dict>())["spdisplays_main"] = "spdisplays_yes";
        }
    return records;
}

}  // namespace platform::profiler
