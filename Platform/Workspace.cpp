/*
 * Lets this process be found and driven as an application over the session bus, and finds and
 * starts application bundles on disk. registerApplication exports a single object that answers
 * Activate and Quit; it looks up the handlers registered for the name the caller addressed and
 * runs them on the main queue. activate and terminate call that same object in another process.
 * Bundle lookup walks an ordered list of candidate folders and matches bundle identifiers,
 * treating both editions' identifiers of one program as the same. reveal and openURL hand paths to
 * the desktop's file manager or to xdg-open.
 */
#include "Platform/Workspace.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "Platform/Bundle.h"
#include "Platform/Diagnostics.h"
#include "Platform/Dispatch.h"
#include "Platform/Layout.h"
#include "Platform/SessionBus.h"
#include "Platform/Subprocess.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

const char* const kApplicationPath = "/com/orb/solvane/Application";
const char* const kApplicationInterface = "com.orb.solvane.Application";
const char* const kFileManagerService = "org.freedesktop.FileManager1";
const char* const kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr std::chrono::seconds kShowItemsTimeout{10};

// Our two programs, each with its identifiers in both editions: one bundle answers to both.
const std::vector<std::vector<std::string>> kOurPrograms = {
    {"com.orb.solvane.web", "com.orb.solvane.store"},
    {"com.orb.solvane.webtray", "com.orb.solvane.storeTray"},
};

// Returns the whole group a known identifier belongs to, so a search for either edition finds
// both; any other identifier stands alone.
std::vector<std::string> identifiersOf(const std::string& identifier) {
    for (const auto& program : kOurPrograms)
        if (std::find(program.begin(), program.end(), identifier) != program.end()) return program;
    return {identifier};
}

struct Handlers {
    Workspace::Handler onActivate;
    Workspace::Handler onQuit;
};

// Shared with the bus handlers so it outlives them whatever the order of static destruction.
struct Registry {
    std::mutex mutex;
    std::map<std::string, Handlers> applications;

    // A caller names us by the identifier it wants; one addressing our unique name reaches the
    // only program this process is.
    Workspace::Handler find(const std::string& destination, bool quit) {
        std::lock_guard lock(mutex);
        auto it = applications.find(destination);
        // Falls back to the only registered program when the addressed name is not registered,
        // such as a call sent to the connection's unique name.
        if (it == applications.end() && applications.size() == 1) it = applications.begin();
        if (it == applications.end()) return {};
        return quit ? it->second.onQuit : it->second.onActivate;
    }
};

struct State {
    std::mutex mutex;
    std::shared_ptr<Registry> registry = std::make_shared<Registry>();
    bool exported = false;
};

State& state() {
    static State s;
    return s;
}

void exportApplicationObject(SessionBus& bus, const std::shared_ptr<Registry>& registry) {
    auto object = sdbus::createObject(bus.connection(), kApplicationPath);
    sdbus::IObject* self = object.get();
    // Handlers are looked up on each call, so names registered after the export take effect
    // without exporting again.
    auto answer = [self, registry](bool quit) {
        const sdbus::Message* message = self->getCurrentlyProcessedMessage();
        // The destination is the bus name the caller addressed, which chooses among the
        // identifiers this process registered.
        std::string destination = message ? message->getDestination() : std::string();
        // The handler is queued to run later on the main queue, so the bus method returns without
        // waiting for it.
        if (auto handler = registry->find(destination, quit)) dispatch::mainQueue()->async(std::move(handler));
    };
    object->registerMethod("Activate").onInterface(kApplicationInterface).implementedAs([answer] { answer(false); });
    object->registerMethod("Quit").onInterface(kApplicationInterface).implementedAs([answer] { answer(true); });
    object->finishRegistration();
    bus.keep(std::move(object));
}

std::vector<fs::path> applicationsIn(const fs::path& folder) {
    std::vector<fs::path> found;
    if (folder.empty()) return found;
    std::error_code ec;
    // Any error, including a missing folder, ends the listing quietly with what was found so far.
    // Sorting gives candidates from one folder a stable order.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".app" && it->is_directory(ec)) found.push_back(it->path());
    std::sort(found.begin(), found.end());
    return found;
}

// The running bundle first, then what it holds, the bundle that holds it, what lies beside
// that, and the application folders.
fs::path outermostBundle() {
    fs::path outermost = Bundle::main()->bundlePath();
    // Keeps the highest .app on the path: for /A/Outer.app/Contents/Library/LoginItems/Inner.app
    // the result is /A/Outer.app. The loop ends at the root, whose parent is itself.
    for (fs::path p = outermost; !p.empty() && p != p.parent_path(); p = p.parent_path())
        if (p.extension() == ".app") outermost = p;
    return outermost;
}

std::vector<fs::path> candidateBundles() {
    std::vector<fs::path> order;
    fs::path main = Bundle::main()->bundlePath();
    fs::path outermost = outermostBundle();
    auto add = [&order](const fs::path& p) {
        // Skips empty and already listed paths, so a main bundle that is also the outermost one
        // appears once.
        if (!p.empty() && std::find(order.begin(), order.end(), p) == order.end()) order.push_back(p);
    };
    auto addAll = [&add](const std::vector<fs::path>& paths) {
        for (const auto& p : paths) add(p);
    };
    // Without a main bundle path, only the two application folders are searched.
    if (!main.empty()) {
        add(main);
        addAll(applicationsIn(main / "Contents/Library/LoginItems"));
        add(outermost);
        addAll(applicationsIn(outermost / "Contents/Library/LoginItems"));
        addAll(applicationsIn(outermost.parent_path()));
    }
    addAll(applicationsIn(Layout::location(Location::applicationsURL)));
    addAll(applicationsIn(Layout::location(Location::userApplicationsURL)));
    return order;
}

bool isUnreserved(unsigned char c) {
    // '/' is kept so that path separators stay as they are in the URL.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

bool Workspace::registerApplication(const std::string& identifier, Handler onActivate, Handler onQuit) {
    if (!isValidBusName(identifier)) {
        diagnose(DiagnosticLevel::error, "not a usable application identifier: '" + identifier + "'");
        return false;
    }
    State& s = state();
    SessionBus* bus = SessionBus::shared();
    if (!bus) return false;
    std::lock_guard lock(s.mutex);
    // The object is exported once per process; later registrations only add names to the shared
    // registry.
    if (!s.exported) {
        try {
            exportApplicationObject(*bus, s.registry);
        } catch (const sdbus::Error& e) {
            diagnose(DiagnosticLevel::error, "cannot export the application object: " + std::string(e.what()));
            return false;
        }
        s.exported = true;
    }
    {
        std::lock_guard registryLock(s.registry->mutex);
        // Replacing an existing entry means the name was already requested, so only the handlers
        // change.
        auto [it, added] = s.registry->applications.insert_or_assign(identifier, Handlers{onActivate, onQuit});
        if (!added) return true;  // ours already; new handlers
    }
    // Handlers are in place before the name is ours, so the first request is answered.
    if (bus->requestName(identifier)) return true;
    // If the bus refuses the name, the entry is removed so that the name does not keep handlers it
    // does not own.
    std::lock_guard registryLock(s.registry->mutex);
    s.registry->applications.erase(identifier);
    return false;
}

void Workspace::setSessionEndedHandler(Handler handler) {
    if (SessionBus* bus = SessionBus::shared()) bus->setLostHandler(std::move(handler));
}

bool Workspace::activate(const std::string& identifier) {
    SessionBus* bus = SessionBus::shared();
    return bus && bus->call(identifier, kApplicationPath, kApplicationInterface, "Activate");
}

bool Workspace::terminate(const std::string& identifier) {
    SessionBus* bus = SessionBus::shared();
    return bus && bus->call(identifier, kApplicationPath, kApplicationInterface, "Quit");
}

bool Workspace::isRunning(const std::string& identifier) {
    // An invalid name gives false here, before it reaches the bus.
    if (!isValidBusName(identifier)) return false;
    SessionBus* bus = SessionBus::shared();
    return bus && bus->nameHasOwner(identifier);
}

fs::path Workspace::urlForApplication(const std::string& identifier) {
    auto all = urlsForApplication(identifier);
    return all.empty() ? fs::path() : all.front();
}

std::vector<fs::path> Workspace::urlsForApplication(const std::string& identifier) {
    std::vector<fs::path> found;
    if (identifier.empty()) return found;
    std::vector<std::string> wanted = identifiersOf(identifier);
    for (const auto& candidate : candidateBundles()) {
        auto bundle = Bundle::at(candidate);
        if (!bundle) continue;
        // A bundle matches when its identifier is any member of the group, so both editions of one
        // program are returned, in candidate order.
        if (std::find(wanted.begin(), wanted.end(), bundle->identifier()) != wanted.end()) found.push_back(candidate);
    }
    return found;
}

fs::path Workspace::expectedCompanionExecutable(const std::string& identifier) {
    // Only identifiers of the second program group have a companion path; any other gives an empty
    // path.
    if (identifiersOf(identifier) != kOurPrograms[1]) return {};
    fs::path outermost = outermostBundle();
    if (outermost.empty()) return {};
    return outermost / "Contents/Library/LoginItems/KXPelorinMenu.app/Contents/MacOS/KXPelorinMenu";
}

Result<void> Workspace::launchApplication(const fs::path& bundlePath, bool newInstance) {
    auto bundle = Bundle::at(bundlePath);
    if (!bundle) return Error::fromErrno(ENOENT, "no application at " + bundlePath.string());
    fs::path executable = bundle->executablePath();
    if (executable.empty()) return Error::fromErrno(ENOENT, bundlePath.string() + " is not an application bundle");
    if (!newInstance && !bundle->identifier().empty()) {
        // Unless a new instance is asked for, a running copy under either edition's identifier is
        // activated instead of starting another. If no activation succeeds, the bundle is started
        // anyway.
        for (const auto& identifier : identifiersOf(bundle->identifier()))
            if (isRunning(identifier) && activate(identifier)) return {};
    }
    // The executable path doubles as argv[0].
    return subprocess::spawnDetached(executable.string(), {executable.string()}, false);
}

bool Workspace::openURL(const std::string& url) {
    // xdg-open takes a leading dash as one of its options.
    if (url.empty() || url.front() == '-') {
        diagnose(DiagnosticLevel::error, "refusing to open '" + url + "'");
        return false;
    }
    auto started = subprocess::spawnDetached("xdg-open", {"xdg-open", url}, true);
    if (!started) diagnose(DiagnosticLevel::error, "cannot open " + url + ": " + started.error().description());
    return started.ok();
}

bool Workspace::reveal(const fs::path& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return false;
    SessionBus* bus = SessionBus::shared();
    auto items = [&absolute](sdbus::MethodCall& call) {
        // ShowItems takes a list of file URIs and a startup id, which is sent here as an empty
        // string.
        call << std::vector<std::string>{fileURL(absolute)} << std::string();
    };
    if (bus &&
        bus->call(kFileManagerService, kFileManagerPath, kFileManagerService, "ShowItems", items, kShowItemsTimeout))
        return true;
    // When the file manager call is unavailable, fails or times out, the containing folder is
    // opened instead, without the item being selected.
    return openURL(fileURL(absolute.parent_path()));
}

std::string Workspace::fileURL(const fs::path& path) {
    static const char* const hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        if (isUnreserved(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 0xF];
        }
    }
    return url;
}

}  // namespace platform
