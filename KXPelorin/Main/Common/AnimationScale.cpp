/*
 * Keeps one process-wide duration factor in a file-local variable; the scaling helpers multiply by
 * it and round to the nearest whole millisecond.
 */
#include "AnimationScale.h"

#include <cmath>

namespace {

double factor = 1.0;

}  // namespace

double AnimationScale::get() { return factor; }

void AnimationScale::set(double f) { factor = f > 0 ? f : 0; }

int AnimationScale::scaled(int milliseconds) {
    return static_cast<int>(std::lround(milliseconds * factor));
}

int AnimationScale::scaledSeconds(double seconds) {
    return static_cast<int>(std::lround(seconds * 1000.0 * factor));
}
