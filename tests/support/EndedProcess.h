#pragma once

#include <string>

namespace kxptest {

// The id of a process of ours that has ended and been reaped: no one will finish with what it
// left under its id. Empty when no process could be made.
std::string endedProcessId();

}  // namespace kxptest
