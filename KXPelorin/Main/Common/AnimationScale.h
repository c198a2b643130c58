#pragma once

#include <chrono>

// One factor for the length of every interface animation: 1 in the applications; tests set 0 so
// an animation ends at once in its final state. Main thread only.
class AnimationScale {
public:
    AnimationScale() = delete;

    static double get();
    static void set(double factor);  // negative counts as 0
    // A duration in milliseconds, scaled; 0 means: apply the end state now, without animating.
    static int scaled(int milliseconds);
    static int scaledSeconds(double seconds);
};
