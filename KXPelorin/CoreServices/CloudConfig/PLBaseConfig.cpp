/*
 * Stamps each new record with the clock's current seconds since 1970.
 */
#include "KXPelorin/CoreServices/CloudConfig/PLBaseConfig.h"

#include "Platform/Clock.h"

PLBaseConfig::PLBaseConfig() : timestamp_{platform::Clock::current().secondsSince1970()} {}
