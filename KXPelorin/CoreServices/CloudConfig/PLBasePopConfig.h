/*
 * Declares one popup rule: a type from a closed set of four values and the settings that go with
 * it, each with a default that stays until readFromJson finds a usable value. PLMainConfig creates
 * rules, fills them from its "PopUps" entries and keeps only those whose type ends up other than
 * none.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Value.h"

// One popup rule of the main configuration.
class PLBasePopConfig {
public:
    // The raw numbers are the service's "type" values, and popTypeFromRaw casts them directly, so
    // these values must stay as they are.
    enum class PopType : std::int64_t { none = 0, lowDiskSpace = 1, largeFileCheck = 2, appInTrash = 3 };
    // Nothing for a raw value outside 0 to 3.
    static std::optional<PopType> popTypeFromRaw(std::int64_t raw);

    PLBasePopConfig() = default;

    bool enable() const { return enable_; }
    void setEnable(bool enable) { enable_ = enable; }
    PopType type() const { return type_; }
    void setType(PopType type) { type_ = type; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& desc() const { return desc_; }
    void setDesc(std::string desc) { desc_ = std::move(desc); }
    std::int64_t overtime() const { return overtime_; }
    void setOvertime(std::int64_t overtime) { overtime_ = overtime; }
    float percent() const { return percent_; }
    void setPercent(float percent) { percent_ = percent; }
    float memrate() const { return memrate_; }
    void setMemrate(float memrate) { memrate_ = memrate; }
    std::int64_t day() const { return day_; }
    void setDay(std::int64_t day) { day_ = day; }
    std::int64_t popInterval() const { return popInterval_; }
    void setPopInterval(std::int64_t popInterval) { popInterval_ = popInterval; }
    const std::string& leftBtnDesc() const { return leftBtnDesc_; }
    void setLeftBtnDesc(std::string leftBtnDesc) { leftBtnDesc_ = std::move(leftBtnDesc); }
    std::int64_t leftBtnType() const { return leftBtnType_; }
    void setLeftBtnType(std::int64_t leftBtnType) { leftBtnType_ = leftBtnType; }

    // Fills the rule from the keys that hold text; true when its type is not `none` afterwards.
    bool readFromJson(const platform::Dict& json);

private:
    // The defaults below stay in effect for any key that the reply leaves out or sends in a form
    // that does not parse.
    bool enable_ = false;
    // A rule whose type is still none after reading is reported as unusable by readFromJson and
    // dropped from the popup list.
    PopType type_ = PopType::none;
    std::string title_;
    std::string desc_;
    std::int64_t overtime_ = 10;
    float percent_ = 20.0f;
    float memrate_ = 1.5f;
    std::int64_t day_ = 20;
    std::int64_t popInterval_ = 10080;
    std::string leftBtnDesc_;
    std::int64_t leftBtnType_ = 0;
};
