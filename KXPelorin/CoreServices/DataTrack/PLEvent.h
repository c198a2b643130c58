/*
 * Numbers the usage events in one contiguous 0 to 37 sequence split into one enumeration per
 * screen. rawValue turns a member into the int sent as a report's status; fromRawValue turns an
 * int back into a member of a named enumeration after checking it against that enumeration's
 * bounds from rangeOf. The bounds in rangeOf repeat the enumerators' values, so a new member means
 * widening its range there too.
 */
#pragma once

#include <optional>
#include <type_traits>

// The usage events the pages and windows report, one numbering 0…37 cut into one enumeration
// per page or window. The number is what travels as the report's "status".
class PLEvent {
public:
    // Only static members; no instance is ever made.
    PLEvent() = delete;

    // Each enumeration starts where the previous one ends, so the number alone identifies the
    // event.
    enum class Overview : int { show = 0, hardwareDetail = 1 };
    enum class Cleaner : int { show = 2, scan = 3, scanResult = 4, clean = 5, resultClose = 6, rescan = 7 };
    enum class LargeFiles : int { scan = 8, scanComplete = 9, clean = 10, cleanComplete = 11, rescan = 12 };
    enum class DuplicateFiles : int {
        scan = 13,
        scanResult = 14,
        removeMany = 15,
        removeOne = 16,
        cleanedMany = 17,
        cleanedOne = 18,
        rescan = 19,
    };
    enum class Uninstall : int { scan = 20, filesLoaded = 21, processing = 22, processed = 23 };
    enum class Settings : int { feedback = 24, checkUpdate = 25, forum = 26, quit = 27 };
    enum class Preferences : int {
        uxPlanOn = 28,
        uxPlanOff = 29,
        autoStartOn = 30,
        autoStartOff = 31,
        feedback = 32,
        forum = 33,
    };
    enum class SpaceNotEnough : int { show = 34, action = 35 };
    enum class LargeFilesUnused : int { show = 36, action = 37 };

    // E.g. rawValue(Cleaner::scan) is 3.
    template <class E> static constexpr int rawValue(E event) { return static_cast<int>(event); }

    // Nothing for a number outside the enumeration's own range.
    template <class E> static constexpr std::optional<E> fromRawValue(int raw) {
        constexpr auto range = rangeOf<E>();
        // E.g. fromRawValue<Cleaner>(8) is empty because 8 belongs to LargeFiles;
        // fromRawValue<Cleaner>(5) is Cleaner::clean.
        if (raw < range.first || raw > range.last) return std::nullopt;
        return static_cast<E>(raw);
    }

private:
    struct Range {
        int first;
        int last;
    };

    // Each branch repeats the lowest and highest value of its enumeration; the last branch stops
    // compilation for any other type.
    template <class E> static constexpr Range rangeOf() {
        if constexpr (std::is_same_v<E, Overview>) return {0, 1};
        else if constexpr (std::is_same_v<E, Cleaner>) return {2, 7};
        else if constexpr (std::is_same_v<E, LargeFiles>) return {8, 12};
        else if constexpr (std::is_same_v<E, DuplicateFiles>) return {13, 19};
        else if constexpr (std::is_same_v<E, Uninstall>) return {20, 23};
        else if constexpr (std::is_same_v<E, Settings>) return {24, 27};
        else if constexpr (std::is_same_v<E, Preferences>) return {28, 33};
        else if constexpr (std::is_same_v<E, SpaceNotEnough>) return {34, 35};
        else {
            static_assert(std::is_same_v<E, LargeFilesUnused>, "not an event enumeration");
            return {36, 37};
        }
    }
};
