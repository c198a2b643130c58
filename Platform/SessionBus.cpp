/*
 * Wraps the process's one session-bus connection and runs its event loop on a member thread
 * started by the constructor. Objects and slots handed to keep() live as long as the bus. If the
 * loop throws, the loop thread marks the bus lost and runs the lost handler. Name queries, name
 * requests and calls reject an invalid name or a lost bus up front, and report failures through
 * diagnose instead of exceptions.
 */
#include "Platform/SessionBus.h"

#include <future>

#include "Platform/Diagnostics.h"

namespace platform {

namespace {

const char* const kDaemonService = "org.freedesktop.DBus";
const char* const kDaemonPath = "/org/freedesktop/DBus";
const char* const kDaemonInterface = "org.freedesktop.DBus";

std::unique_ptr<SessionBus> connect() {
    try {
        // A connection that cannot be made yields nullptr, so shared() may return null.
        return std::make_unique<SessionBus>(sdbus::createSessionBusConnection());
    } catch (const sdbus::Error& e) {
        diagnose(DiagnosticLevel::error, "no session bus: " + std::string(e.what()));
        return nullptr;
    }
}

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

SessionBus* SessionBus::shared() {
    // Built on first use, so it goes before whatever existed earlier: its loop stops first.
    static const std::unique_ptr<SessionBus> bus = connect();
    return bus.get();
}

SessionBus::SessionBus(std::unique_ptr<sdbus::IConnection> connection)
    : connection_(std::move(connection)), loop_([this] { runLoop(); }) {}

SessionBus::~SessionBus() {
    // Ends enterEventLoop so the join can return; kept slots and objects are dropped only after
    // the loop thread is gone.
    connection_->leaveEventLoop();
    if (loop_.joinable()) loop_.join();
    slots_.clear();
    objects_.clear();
}

void SessionBus::runLoop() {
    // The library's own loop thread lets a lost connection's error escape into std::terminate;
    // losing the bus ends only what it carries.
    try {
        connection_->enterEventLoop();
    } catch (const sdbus::Error& e) {
        diagnose(DiagnosticLevel::warning, "session bus lost: " + std::string(e.what()));
        // The handler is taken out under the lock and run outside it, so it may call back into the
        // bus.
        std::function<void()> handler;
        {
            std::lock_guard lock(lostMutex_);
            // Setting lost_ under the same lock means setLostHandler either stores its handler
            // before the loss or runs it itself, never both and never neither.
            lost_ = true;
            handler = std::move(lostHandler_);
        }
        if (handler) handler();
    }
}

void SessionBus::setLostHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(lostMutex_);
        if (!lost_) {
            lostHandler_ = std::move(handler);
            return;
        }
    }
    if (handler) handler();
}

sdbus::IObject& SessionBus::keep(std::unique_ptr<sdbus::IObject> object) {
    std::lock_guard lock(keptMutex_);
    objects_.push_back(std::move(object));
    // The reference is to the owned object, not the vector element, so it stays valid as the
    // vector grows.
    return *objects_.back();
}

void SessionBus::keep(sdbus::Slot slot) {
    std::lock_guard lock(keptMutex_);
    slots_.push_back(std::move(slot));
}

std::string SessionBus::nameOwner(const std::string& name) {
    if (!isValidBusName(name) || lost_) return {};
    try {
        auto proxy = sdbus::createProxy(*connection_, kDaemonService, kDaemonPath);
        std::string owner;
        proxy->callMethod("GetNameOwner")
            .onInterface(kDaemonInterface)
            .withTimeout(kCallTimeout)
            .withArguments(name)
            .storeResultsTo(owner);
        return owner;
    } catch (const sdbus::Error& e) {
        // A name without an owner is an ordinary answer, so only other errors are logged; either
        // way the result is empty.
        if (e.getName() != "org.freedesktop.DBus.Error.NameHasNoOwner")
            diagnose(DiagnosticLevel::warning, "cannot ask the owner of " + name + ": " + e.what());
        return {};
    }
}

bool SessionBus::nameHasOwner(const std::string& name) {
    if (!isValidBusName(name) || lost_) return false;
    try {
        auto proxy = sdbus::createProxy(*connection_, kDaemonService, kDaemonPath);
        bool owned = false;
        proxy->callMethod("NameHasOwner")
            .onInterface(kDaemonInterface)
            .withTimeout(kCallTimeout)
            .withArguments(name)
            .storeResultsTo(owned);
        return owned;
    } catch (const sdbus::Error& e) {
        diagnose(DiagnosticLevel::warning, "cannot ask whether " + name + " has an owner: " + e.what());
        return false;
    }
}

bool SessionBus::requestName(const std::string& name) {
    if (!isValidBusName(name) || lost_) return false;
    try {
        connection_->requestName(name);
        return true;
    } catch (const sdbus::Error&) {
        return false;  // owned by another connection
    }
}

bool SessionBus::call(const std::string& destination, const std::string& path, const std::string& interface,
                      const std::string& method, const std::function<void(sdbus::MethodCall&)>& arguments,
                      std::chrono::milliseconds timeout) {
    if (!isValidBusName(destination) || lost_) return false;
    // The reply comes through the event loop: a blocking call could read its own request when
    // the destination is this very process, and it would hold up the loop meanwhile.
    auto replied = std::make_shared<std::promise<std::string>>();
    auto outcome = replied->get_future();
    try {
        auto proxy = sdbus::createProxy(*connection_, destination, path);
        auto message = proxy->createMethodCall(interface, method);
        if (arguments) arguments(message);
        auto pending = proxy->callMethod(
            message,
            [replied](sdbus::MethodReply&, const sdbus::Error* error) {
                replied->set_value(error ? std::string(error->what()) : std::string());
            },
            timeout);
        // The bus ends the call at its time-out; the extra second only guards against a stuck loop.
        if (outcome.wait_for(timeout + std::chrono::seconds(1)) != std::future_status::ready) {
            diagnose(DiagnosticLevel::warning, method + " on " + destination + " got no answer");
            return false;
        }
    } catch (const sdbus::Error& e) {
        diagnose(DiagnosticLevel::debug, method + " on " + destination + " failed: " + e.what());
        return false;
    }
    // An empty string means the reply carried no error; otherwise it holds the error's text.
    std::string error = outcome.get();
    if (!error.empty()) diagnose(DiagnosticLevel::debug, method + " on " + destination + " failed: " + error);
    return error.empty();
}

bool isValidBusName(std::string_view name) {
    // Example: "org.example.App" passes with three elements; "a", "org..x", "1a.b" and ":1.42"
    // fail, the last because ':' is not a name character.
    if (name.empty() || name.size() > 255) return false;
    std::size_t elements = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t end = name.find('.', start);
        std::string_view element =
            name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (element.empty() || (element[0] >= '0' && element[0] <= '9')) return false;
        for (char c : element)
            if (!isNameCharacter(c)) return false;
        ++elements;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // A single element is not a bus name.
    return elements >= 2;
}

}  // namespace platform
