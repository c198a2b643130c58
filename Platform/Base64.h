#pragma once

#include <string>

#include "Value.h"

namespace platform {

// RFC 4648 Base64 with the standard alphabet and "=" padding.
std::string base64Encode(const Data& bytes);

}  // namespace platform
