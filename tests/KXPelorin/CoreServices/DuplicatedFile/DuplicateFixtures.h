#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/FixtureTree.h"

namespace kxptest {

// A sparse file of `size` bytes with the given bytes written at their offsets.
inline void pokedFile(FixtureTree& tree, const std::string& rel, std::uintmax_t size,
                      const std::vector<std::pair<std::uintmax_t, char>>& pokes) {
    tree.sparseFile(rel, size);
    std::fstream out(tree.path(rel), std::ios::binary | std::ios::in | std::ios::out);
    if (!out) throw std::runtime_error("cannot open fixture file " + tree.path(rel).string());
    for (const auto& [offset, byte] : pokes) {
        out.seekp(static_cast<std::streamoff>(offset));
        out.put(byte);
    }
}

}  // namespace kxptest
