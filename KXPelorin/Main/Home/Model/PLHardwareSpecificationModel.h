#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Value.h"

// The cards of the hardware detail page, built from our profiler program's data types (through
// SystemProfiler) and the start-up volume. Titles and some values are looked up in the "Overview"
// table as the cards are built. Building blocks while the program runs: call it off the main thread.

// A card's data list: logo identifier, header title, header value, then title and value pairs.
using CardData = std::vector<std::string>;

// Where the cards read from: the system root whose proc/, sys/, dev/ and etc/ trees are used,
// the folder whose file system is measured, and the profiler program (empty: the bundled one).
struct HardwareSources {
    std::filesystem::path root = "/";
    std::filesystem::path volume = "/";
    std::filesystem::path profiler;
};

class SpecificationCard {
public:
    SpecificationCard(std::string logoIdentifier, std::optional<std::string> headerKey,
                      std::optional<std::string> headerValue, std::vector<std::string> entries = {});
    virtual ~SpecificationCard() = default;

    std::string logoIdentifier;
    std::optional<std::string> headerKey;
    std::optional<std::string> headerValue;
    std::vector<std::string> entries;  // title 1, value 1, title 2, value 2 …

    // Appends the pair only when both are present (an empty text counts as present).
    void addEntry(const std::optional<std::string>& key, const std::optional<std::string>& value);
    // Nothing without a header title and value: such a card is not shown.
    std::optional<CardData> cardData() const;
};

// The model, the operating system and the start-up volume's name.
class ModelInformationCard : public SpecificationCard {
public:
    explicit ModelInformationCard(const HardwareSources& sources = {});
};

class ProcessorInformationCard : public SpecificationCard {
public:
    explicit ProcessorInformationCard(const HardwareSources& sources = {});
};

// One entry per memory module.
class MemoryInformationCard : public SpecificationCard {
public:
    explicit MemoryInformationCard(const HardwareSources& sources = {});
};

// One graphics processor: the first record of the displays data type by default.
class VideoCardInformationCard : public SpecificationCard {
public:
    explicit VideoCardInformationCard(const HardwareSources& sources = {});
    explicit VideoCardInformationCard(const platform::Dict* record);
    // One card per graphics processor the profiler lists, in its order.
    static std::vector<VideoCardInformationCard> availableCards(const HardwareSources& sources = {});
};

// Free and total space of the start-up volume, its name and encryption.
class HardDiskInformationCard : public SpecificationCard {
public:
    explicit HardDiskInformationCard(const HardwareSources& sources = {});
};

// Never filled: it has no header, so it is never shown.
class BluetoothDeviceInformationCard : public SpecificationCard {
public:
    using SpecificationCard::SpecificationCard;
};

class MonitorInformationCard : public SpecificationCard {
public:
    using SpecificationCard::SpecificationCard;
    // One card per display of every graphics processor, from a fresh run of the program,
    // numbered across all of them.
    static std::vector<MonitorInformationCard> availableCards(const HardwareSources& sources = {});
};

class HardwareSpecification {
public:
    HardwareSpecification() = delete;

    // The shown cards' data lists in display order: model, processor, memory (not on a VMware
    // machine), graphics, disk, then the displays.
    static std::vector<CardData> availableSpecificationCards();

    using Sources = HardwareSources;
    // The same cards read from `sources`.
    static std::vector<CardData> availableSpecificationCardsFrom(const Sources& sources);
};
