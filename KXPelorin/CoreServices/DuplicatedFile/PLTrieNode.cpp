#include "KXPelorin/CoreServices/DuplicatedFile/PLTrieNode.h"

#include <utility>

// Characters are bytes: "/" never occurs inside a multi-byte UTF-8 sequence, and file names that
// are not valid UTF-8 still work.
std::vector<std::string> PLTrieNode::findCommonPrefixes(const std::vector<std::string>& words) {
    PLTrieNode root;
    for (const auto& word : words) {
        PLTrieNode* node = &root;
        for (char c : word) {
            auto& child = node->children[c];
            if (!child) child = std::make_unique<PLTrieNode>();
            node = child.get();
        }
        node->isEndOfWord = true;
    }

    std::vector<std::string> result;
    // Depth first with an explicit stack: a path can be thousands of characters deep.
    std::vector<std::pair<PLTrieNode*, std::string>> stack{{&root, std::string()}};
    while (!stack.empty()) {
        auto [node, prefix] = std::move(stack.back());
        stack.pop_back();
        if (node->isEndOfWord) {
            result.push_back(prefix);
            node->children.erase('/');
            if (node->children.empty()) continue;
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.emplace_back(it->second.get(), prefix + it->first);
    }
    return result;
}
