#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"

#include <utility>

PLTaskException::PLTaskException(PLTaskErrorCode code, std::string description)
    : code_(code), desc_(std::move(description)) {}
