#pragma once

#include <string>

#include "Platform/Error.h"

// Why a removal left its item, told to the user in the language in force: the pages' popovers,
// dialog lines and tooltips read this, never an error domain or number.
namespace PLRemovalReason {

// The error of a junk item that belongs to another user: never removed on that user's behalf.
inline constexpr const char* kOwnedByAnotherUserDomain = "KXPJunkRemovalErrorDomain";

// A short lower-case phrase ("changed since the scan", "read-only file system"), in the default
// table. The privileged helper's own reasons are translated where they are known, else told as
// the helper gave them; an errno without a phrase of its own is told in the system's words.
std::string text(const platform::Error& error);

}  // namespace PLRemovalReason
