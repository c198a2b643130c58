/*
 * Runs shutdownForExit on a std::async thread that first records its thread id, so that waits()
 * can read /proc and see whether that thread sleeps in a futex while shutdown is under way.
 */
#include "support/ExitOnAThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "Platform/Dispatch.h"
#include "support/RealTimeWait.h"

namespace kxptest {

ExitOnAThread::ExitOnAThread(std::chrono::milliseconds grace)
    : exit_(std::async(std::launch::async, [this, grace] {
          // thread_ is atomic because this thread writes it while the test thread reads it; 0
          // means not yet started.
          thread_ = ::gettid();
          return platform::dispatch::shutdownForExit(grace);
      })) {}

// A zero-timeout wait_for checks readiness without blocking.
bool ExitOnAThread::returned() { return exit_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

bool ExitOnAThread::waits(std::chrono::seconds realLimit) {
    // The spin stops either on return or on a sleeping thread; the trailing !returned() tells the
    // two apart.
    return spinUntil(
               [this] {
                   return returned() ||
                          (thread_ != 0 && platform::dispatch::isShuttingDown() && waitsOnAFutex(thread_));
               },
               realLimit) &&
           !returned();
}

bool ExitOnAThread::result() { return exit_.get(); }

bool spinUntil(const std::function<bool()>& done, std::chrono::seconds realLimit) {
    return static_cast<bool>(RealTimeWait(realLimit).until(done));
}

bool waitsOnAFutex(pid_t tid) {
    // The file begins with the number of the system call the thread is blocked in. Text such as
    // "running" fails the extraction and gives false.
    std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return syscall >> number && number == SYS_futex;
}

}  // namespace kxptest
