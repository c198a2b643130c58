#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// Names of the accounts that own files, from the user and group databases; none when unknown.
namespace OwnerNames {

std::optional<std::string> user(uid_t uid);
std::optional<std::string> group(gid_t gid);

}  // namespace OwnerNames
