/*
 * Steps a progress value in batches of items, or sets it straight to ratio when outloop ends the
 * loop.
 */
#include "KXPelorin/CoreServices/DuplicatedFile/BatchProgress.h"

namespace BatchProgress {

void advance(std::int64_t& basis, double& value, std::int64_t interval, std::int64_t total, double ratio,
             bool outloop) {
    if (outloop) {
        value = ratio;
        basis = 0;
        return;
    }
    ++basis;
    if (basis == interval) {
        // E.g. interval 10, total 100, ratio 0.5 adds 0.05; total 0 adds nothing.
        if (total > 0) value += static_cast<double>(interval) / static_cast<double>(total) * ratio;
        basis = 0;
    }
}

}  // namespace BatchProgress
