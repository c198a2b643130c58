#pragma once

#include <cstdint>
#include <memory>

#include "StatisticsModel.h"

// The machine's cumulative processor ticks since start-up.
class ProcessorStatisticsModel : public StatisticsModel {
public:
    std::int64_t userTicks = 0;
    std::int64_t systemTicks = 0;
    std::int64_t idleTicks = 0;

    std::shared_ptr<StatisticsModel> sample() override;
};
