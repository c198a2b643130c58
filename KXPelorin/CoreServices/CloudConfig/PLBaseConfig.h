#pragma once

#include "Platform/Value.h"

// A small record with a creation time; save() and load() are kept for its callers and do nothing.
class PLBaseConfig {
public:
    PLBaseConfig();

    const platform::Date& timestamp() const { return timestamp_; }
    void setTimestamp(const platform::Date& timestamp) { timestamp_ = timestamp; }

    void save() {}
    void load() {}

private:
    platform::Date timestamp_;
};
