#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

// Character trie that reduces a list of folder paths to the outermost ones.
class PLTrieNode {
public:
    PLTrieNode() = default;

    std::map<char, std::unique_ptr<PLTrieNode>> children;
    bool isEndOfWord = false;

    // Each distinct word once, except the words that begin with another word of the list
    // followed by "/". The order of the result is not defined.
    static std::vector<std::string> findCommonPrefixes(const std::vector<std::string>& words);
};
