#pragma once

#include <cstdint>

// The progress step the duplicate scan and its view model share.
namespace BatchProgress {

// Counts one item in `basis`; every `interval` items adds that share of `total` times `ratio` to
// `value`. With `outloop` it sets `value` to `ratio` and starts the count again.
void advance(std::int64_t& basis, double& value, std::int64_t interval, std::int64_t total, double ratio,
             bool outloop);

}  // namespace BatchProgress
