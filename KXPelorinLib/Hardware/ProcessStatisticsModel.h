#pragma once

#include <cstdint>
#include <memory>

#include "Platform/RunningApplications.h"
#include "StatisticsModel.h"

// Processor time and memory of one running application. Its sampler reads the application of
// the sample it is called on (the previous one).
class ProcessStatisticsModel : public StatisticsModel {
public:
    platform::RunningApplicationPtr application;
    std::int64_t userTicks = 0;    // clock ticks
    std::int64_t systemTicks = 0;  // clock ticks
    double userTime = 0;           // seconds
    double systemTime = 0;         // seconds
    std::int64_t residentSize = 0;  // bytes

    // No sample once the application has terminated; an unfilled one (timestamp and link only)
    // when its task figures cannot be read.
    std::shared_ptr<StatisticsModel> sample() override;
};
