#pragma once

namespace kxptest {

// The end of a test binary's work, in the program's own exit order: the searches a test left
// running stop first, as the program's terminate does, then the pool and the clocks end. A pool
// block waiting for a search (an application scan does) is released by the stop; were the pool
// stopped first, the search's walk or its finish could be dropped unrun and the block would wait on.
void endDispatch();

}  // namespace kxptest
