/*
 * Stops the searches still running, then shuts down the dispatch pool, in that order.
 */
#include "support/TestProcessEnd.h"

#include "Platform/Dispatch.h"
#include "Platform/MetadataQuery.h"

namespace kxptest {

void endDispatch() {
    platform::MetadataQuery::stopAllForExit();
    platform::dispatch::shutdown();
}

}  // namespace kxptest
