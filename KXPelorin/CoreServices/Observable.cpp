/*
 * Keeps observers in a mutex-guarded registry shared by the object and every posted delivery.
 * didChange collects matching tokens under the lock and delivers outside it. Each observer is
 * looked up again by token just before its call, so removal or destruction in between suppresses
 * it.
 */
#include "KXPelorin/CoreServices/Observable.h"

#include <utility>
#include <vector>

#include "Platform/Dispatch.h"

namespace dispatch = platform::dispatch;

struct Observable::Registry {
    std::mutex mutex;
    bool alive = true;
    // Starts at 1, so token 0, returned for an empty observer, names no registration.
    Token next = 1;
    std::map<Token, std::pair<std::string, Observer>> observers;

    // The observer of `token` if it is still registered.
    Observer find(Token token) {
        std::lock_guard lock(mutex);
        // After destruction, posted deliveries find nothing.
        if (!alive) return nullptr;
        auto it = observers.find(token);
        // Copied out so the observer runs without the lock held and may itself add or remove
        // observers without deadlocking.
        return it == observers.end() ? nullptr : it->second.second;
    }

    void deliver(const std::shared_ptr<Registry>& self, const std::vector<Token>& tokens) {
        if (dispatch::isMainThread()) {
            for (Token token : tokens)
                if (auto observer = find(token)) observer();
            return;
        }
        // When no main queue is available, the off-main change is not delivered.
        if (auto main = dispatch::mainQueue())
            main->async([self, tokens] {
                for (Token token : tokens)
                    if (auto observer = self->find(token)) observer();
            });
    }
};

Observable::Observable() : registry_(std::make_shared<Registry>()) {}

Observable::~Observable() {
    // Under the lock, so a delivery on another thread sees either the observer or nothing.
    std::lock_guard lock(registry_->mutex);
    registry_->alive = false;
    registry_->observers.clear();
}

Observable::Token Observable::addObserver(const std::string& key, Observer observer, bool initial) {
    if (!observer) return 0;
    Token token;
    {
        std::lock_guard lock(registry_->mutex);
        token = registry_->next++;
        registry_->observers.emplace(token, std::make_pair(key, std::move(observer)));
    }
    if (initial) registry_->deliver(registry_, {token});
    return token;
}

void Observable::removeObserver(Token token) {
    std::lock_guard lock(registry_->mutex);
    registry_->observers.erase(token);
}

void Observable::didChange(const std::string& key) const {
    std::vector<Token> tokens;
    {
        std::lock_guard lock(registry_->mutex);
        // Tokens ascend with registration, so the map order is registration order.
        for (const auto& [token, entry] : registry_->observers)
            if (entry.first == key) tokens.push_back(token);
    }
    if (!tokens.empty()) registry_->deliver(registry_, tokens);
}
