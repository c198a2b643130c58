#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Dispatch.h"

// The exit's wait for the ExitHolds, bounded: a removal that waits on a share whose server went
// away may never end, and the process must end without it all the same.
namespace platform::dispatch {

// Where the work an ExitHold keeps whole runs, which the exit's log tells when it ends without it:
// the end of this process cuts off its own work there and then, while a child process (a helper,
// never signalled) finishes its work alone.
enum class HeldWork { inThisProcess, inAChildProcess };

// How the exit's wait for the ExitHolds ended (closeExitHolds).
struct ExitHoldsClosed {
    enum class End { ended, abandoned, timedOut };
    End end = End::ended;
    std::string abandonedBecause;       // abandonExitHolds()'s reason
    std::vector<std::string> underWay;  // what still held the exit, by its name
    std::vector<HeldWork> runs;         // where each of underWay runs, in the same order
};

// The exit's wait for every ExitHold, before the log and the pool end (the main thread, or the
// exit of a held one): ends when none is held any more, when `bound` (on the current clock) has
// passed since the first such wait began, or at once after abandonExitHolds(). Either way no hold
// begins afterwards.
ExitHoldsClosed closeExitHolds(std::chrono::milliseconds bound);
// Ends every wait of closeExitHolds, now and later, for `why` (another termination signal, the
// end of the session). Any thread.
void abandonExitHolds(std::string why);
// The names of the holds under way, oldest first.
std::vector<std::string> exitHoldsUnderWay();
// Names a hold this process holds for the exit's log ("a removal" until then), and says where its
// work runs (in this process until then).
void nameExitHold(const ExitHold& hold, std::string what, HeldWork work = HeldWork::inThisProcess);

}  // namespace platform::dispatch
