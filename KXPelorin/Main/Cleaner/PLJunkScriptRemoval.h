#pragma once

#include <string>
#include <vector>

#include "KXPelorin/Main/Cleaner/PLJunkRemover.h"

// The junk page's script method on the removal script's "remove_files" handler: one call for
// every path. False when the script could not be installed (the completion never runs).
bool removeJunkWithScript(const std::vector<std::string>& paths, PLJunkRemover::ScriptCompletion completion);
