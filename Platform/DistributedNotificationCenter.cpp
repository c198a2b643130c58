#include "Platform/DistributedNotificationCenter.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Diagnostics.h"
#include "Platform/Dispatch.h"
#include "Platform/SessionBus.h"

namespace platform {

namespace {

const char* const kNotifyPath = "/com/orb/solvane/Notify";
const char* const kNotifyInterface = "com.orb.solvane.Notify";
const char* const kPostedSignal = "Posted";

struct Observer {
    std::string name;
    std::string senderBusName;
    std::shared_ptr<DistributedNotificationCenter::Callback> callback;
};

// Shared with the bus handler and the blocks on the main queue, so neither outlives it.
struct Registry {
    std::mutex mutex;
    std::map<DistributedNotificationCenter::Token, Observer> observers;
    DistributedNotificationCenter::Token next = 1;
    // Held while a callback runs; removeObserver from another thread waits on it, so no
    // callback of a removed observer starts (or is still running) once it returns.
    std::recursive_mutex calling;

    void invoke(DistributedNotificationCenter::Token token, const std::string& name) {
        std::lock_guard callLock(calling);
        std::shared_ptr<DistributedNotificationCenter::Callback> callback;
        {
            std::lock_guard lock(mutex);
            auto it = observers.find(token);
            if (it == observers.end()) return;
            callback = it->second.callback;
        }
        (*callback)(name);
    }

};

// On the bus thread: only a sender that owns the name an observer expects gets through.
void received(const std::shared_ptr<Registry>& registry, SessionBus& bus, const std::string& name,
              const std::string& sender) {
    std::vector<std::pair<DistributedNotificationCenter::Token, std::string>> candidates;
    {
        std::lock_guard lock(registry->mutex);
        for (const auto& [token, observer] : registry->observers)
            if (observer.name == name) candidates.emplace_back(token, observer.senderBusName);
    }
    std::map<std::string, bool> accepted;
    for (const auto& [token, expected] : candidates) {
        auto verdict = accepted.find(expected);
        if (verdict == accepted.end())
            verdict = accepted.emplace(expected, !sender.empty() && bus.nameOwner(expected) == sender).first;
        if (!verdict->second) continue;
        dispatch::mainQueue()->async([registry, token, name] { registry->invoke(token, name); });
    }
}

}  // namespace

struct DistributedNotificationCenter::State {
    std::shared_ptr<Registry> registry = std::make_shared<Registry>();
    std::mutex busMutex;
    sdbus::IObject* emitter = nullptr;
    bool subscribed = false;

    // The emitting object is made on the first post.
    sdbus::IObject* emitterOn(SessionBus& bus) {
        std::lock_guard lock(busMutex);
        if (emitter) return emitter;
        auto object = sdbus::createObject(bus.connection(), kNotifyPath);
        object->registerSignal(kPostedSignal).onInterface(kNotifyInterface).withParameters<std::string>("name");
        object->finishRegistration();
        emitter = &bus.keep(std::move(object));
        return emitter;
    }

    // The match is in place before addObserver returns, so a post made after that is seen.
    bool subscribe(SessionBus& bus) {
        std::lock_guard lock(busMutex);
        if (subscribed) return true;
        std::string rule = std::string("type='signal',path='") + kNotifyPath + "',interface='" + kNotifyInterface +
                           "',member='" + kPostedSignal + "'";
        try {
            auto slot = bus.connection().addMatch(rule, [registry = registry, &bus](sdbus::Message& message) {
                std::string name;
                try {
                    message >> name;
                } catch (const sdbus::Error&) {
                    return;  // not our signature
                }
                received(registry, bus, name, message.getSender());
            });
            bus.keep(std::move(slot));
        } catch (const sdbus::Error& e) {
            diagnose(DiagnosticLevel::error, "cannot listen for distributed notifications: " + std::string(e.what()));
            return false;
        }
        subscribed = true;
        return true;
    }
};

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
    static DistributedNotificationCenter center;
    return center;
}

DistributedNotificationCenter::DistributedNotificationCenter() : state_(std::make_unique<State>()) {}

DistributedNotificationCenter::~DistributedNotificationCenter() = default;

bool DistributedNotificationCenter::post(const std::string& name) {
    SessionBus* bus = SessionBus::shared();
    if (!bus) return false;
    try {
        sdbus::IObject* emitter = state_->emitterOn(*bus);
        emitter->emitSignal(kPostedSignal).onInterface(kNotifyInterface).withArguments(name);
        return true;
    } catch (const sdbus::Error& e) {
        diagnose(DiagnosticLevel::error, "cannot post " + name + ": " + e.what());
        return false;
    }
}

DistributedNotificationCenter::Token DistributedNotificationCenter::addObserver(const std::string& name,
                                                                                const std::string& senderBusName,
                                                                                Callback callback) {
    Token token;
    {
        auto& registry = *state_->registry;
        std::lock_guard lock(registry.mutex);
        token = registry.next++;
        registry.observers.emplace(
            token, Observer{name, senderBusName, std::make_shared<Callback>(std::move(callback))});
    }
    // Without a valid sender name nothing could ever be accepted: say so rather than wait silently.
    if (!isValidBusName(senderBusName))
        diagnose(DiagnosticLevel::error, "observer of " + name + " expects no valid sender: '" + senderBusName + "'");
    else if (SessionBus* bus = SessionBus::shared())
        state_->subscribe(*bus);
    return token;
}

void DistributedNotificationCenter::removeObserver(Token token) {
    auto& registry = *state_->registry;
    {
        std::lock_guard lock(registry.mutex);
        registry.observers.erase(token);
    }
    // Waits for a callback running on another thread; on the calling thread the lock is re-entered.
    std::lock_guard callLock(registry.calling);
}

}  // namespace platform
