#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "KXPelorin/CoreServices/CloudConfig/PLBasePopConfig.h"
#include "Platform/Value.h"

// The main configuration: the companion's popup rules, the gap between popups and the
// feedback-prompt rule.
class PLMainConfig {
public:
    PLMainConfig() = default;

    bool enable() const { return enable_; }
    void setEnable(bool enable) { enable_ = enable; }
    std::int64_t totalPopInterval() const { return totalPopInterval_; }
    void setTotalPopInterval(std::int64_t minutes) { totalPopInterval_ = minutes; }
    const std::vector<PLBasePopConfig>& popupArray() const { return popupArray_; }
    void setPopupArray(std::vector<PLBasePopConfig> rules) { popupArray_ = std::move(rules); }
    const PLBasePopConfig& feedback() const { return feedback_; }
    void setFeedback(PLBasePopConfig feedback) { feedback_ = std::move(feedback); }

    // Reads "attributes" and the JSON text under "value"; true when either was read.
    bool readFromJson(const platform::Dict& json);
    void readFromAttributes(const platform::Dict& json);
    void readFromValue(const platform::Dict& json);
    // A fresh rule when the entry's "type" is 1, 2 or 3.
    std::optional<PLBasePopConfig> createPopConfig(const platform::Dict& json) const;

private:
    bool enable_ = false;
    std::int64_t totalPopInterval_ = 4320;
    std::vector<PLBasePopConfig> popupArray_;
    PLBasePopConfig feedback_;
};
