// Runs with administrator rights (through pkexec) on behalf of the user's session:
//   remove                          the paths as a list on stdin (ListInput.h), optionally then
//                                   a list of what the scan saw of each (removal::Identity text,
//                                   "" for nothing), then the end of the input (Elevator::
//                                   removalInput); one result line per path, in order
//   install-package <path> <md5>    one result line
//   flatpak-uninstall <ref>...      one result line per reference, in order: flatpak's own
//                                   uninstall of a system app
// A result line is "ok", "refused: <reason>" or "failed: <reason>"; paths are never echoed, but a
// reason may name a file below an item, so every line is written escaped (Elevator::escapedAnswer).
// Exit status: 0 when every request succeeded, 1 otherwise, 64 for a malformed request, an input
// cut short among them (then nothing is done).

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KXPelorin/Helpers/ListInput.h"
#include "Platform/Elevator.h"
#include "Platform/SafeRemoval.h"
#include "Platform/UniqueFd.h"

namespace {

constexpr const char* kOurPackage = "kxpelorin";
constexpr int kUsage = 64;

struct Context {
    std::vector<std::string> roots;  // lexically normal, absolute, never "/"
    std::string temporaryFolder;
    uid_t caller = 0;                           // the user the request is made for
    std::vector<std::string> callerFolders;     // where that user's package may lie
    std::string flatpakProgram = "/usr/bin/flatpak";
};

std::string getenvString(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string homeOf(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// As root (through pkexec, or sudo keeping the caller's environment) nothing in the environment
// is trusted but pkexec's own PKEXEC_UID: the user record gives the home, and the temporary
// folder, the system root and the programs are fixed. Without extra rights the caller's
// environment carries no more rights than the caller has, so it is taken.
Context makeContext() {
    Context context;
    std::string home, systemRoot;
    if (geteuid() == 0) {
        context.caller = getuid();
        const std::string pkexecUid = getenvString("PKEXEC_UID");
        char* end = nullptr;
        const unsigned long uid = pkexecUid.empty() ? 0 : std::strtoul(pkexecUid.c_str(), &end, 10);
        if (!pkexecUid.empty() && end && *end == '\0' && uid < static_cast<unsigned long>(static_cast<uid_t>(-1)))
            context.caller = static_cast<uid_t>(uid);
        home = homeOf(context.caller);
        systemRoot = "/";
        context.temporaryFolder = "/var/tmp";
        context.callerFolders = {home, "/tmp", "/var/tmp"};
    } else {
        context.caller = getuid();
        home = getenvString("HOME");
        if (home.empty()) home = homeOf(getuid());
        systemRoot = getenvString("KXP_SYSTEM_ROOT");
        if (systemRoot.empty()) systemRoot = "/";
        context.temporaryFolder = getenvString("TMPDIR");
        if (context.temporaryFolder.empty()) context.temporaryFolder = "/tmp";
        context.callerFolders = {home, context.temporaryFolder};
        const std::string flatpak = getenvString("KXP_SETTING_FLATPAK_PROGRAM");
        if (!flatpak.empty()) context.flatpakProgram = flatpak;
    }
    auto add = [&context](std::string root) {
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        if (root.size() < 2 || root.front() != '/') return;
        context.roots.push_back(root);
        char resolved[PATH_MAX];
        if (realpath(root.c_str(), resolved) && root != resolved && std::string(resolved) != "/")
            context.roots.push_back(resolved);
    };
    if (systemRoot.back() != '/') systemRoot += '/';
    add(home);
    add(systemRoot + "Applications");
    add(systemRoot + "Library");
    return context;
}

struct Line {
    std::string text = "ok";
    bool ok() const { return text == "ok"; }
};

Line refused(const std::string& why) { return {"refused: " + why}; }
Line failed(int error) { return {"failed: " + std::string(std::strerror(error))}; }

// Removes the path below the longest expected root it lies in, opened without following any link
// below that root; with `expected` only while it is still what the scan saw. Never crosses into
// another mount. The reason of a failure is in words.
Line removeOne(const Context& context, const std::string& path, const platform::removal::Identity* expected) {
    using platform::removal::Status;
    if (!platform::removal::components(path)) return refused(path.empty() || path.front() != '/' ? "not an absolute path" : "not a plain path");
    const std::string* root = platform::removal::enclosingRoot(context.roots, path);
    if (!root) return refused("outside the folders this program may remove as administrator");
    platform::removal::Outcome outcome;
    std::string name;
    const int fd = platform::removal::openParent(*root, path, name, outcome);
    if (fd >= 0) {
        outcome = platform::removal::removeEntry(fd, name, expected);
        close(fd);
    }
    if (outcome.ok()) return {};
    const std::string why = platform::removal::describe(outcome);
    if (outcome.status == Status::linkInPath || outcome.status == Status::notFolderInPath) return refused(why);
    return {"failed: " + why};
}

// Runs a program with a fixed environment and no shell; its exit status (127 when it could not
// start) and, when asked, its standard output (with its error output too when `withErrors`).
int runProgram(const std::vector<std::string>& arguments, std::string* output, bool withErrors = false) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char* envp[] = {path, nullptr};
    int out[2] = {-1, -1};
    if (output && pipe2(out, O_CLOEXEC) != 0) return 127;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Our stdout carries the result lines; the program's own output goes to stderr.
    posix_spawn_file_actions_adddup2(&actions, output ? out[1] : STDERR_FILENO, STDOUT_FILENO);
    if (output && withErrors) posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    // The program starts with SIGPIPE at its default, which this process ignores (main).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipe);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    int rc = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (output) close(out[1]);
    if (rc != 0) {
        if (output) close(out[0]);
        return 127;
    }
    if (output) {
        char buffer[4096];
        for (;;) {
            ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            if (output->size() < 65536) output->append(buffer, got);
        }
        close(out[0]);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool isMd5Text(const std::string& text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<std::string> md5OfFile(int fd) {
    if (lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return std::nullopt;
    }
    char buffer[65536];
    bool good = true;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) good = false;
        if (got <= 0) break;
        EVP_DigestUpdate(ctx, buffer, got);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &length) != 1) good = false;
    EVP_MD_CTX_free(ctx);
    if (!good) return std::nullopt;
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

bool copyAll(int from, int to) {
    char buffer[65536];
    for (;;) {
        ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return fsync(to) == 0;
        if (const int error = platform::writeAll(to, std::string_view(buffer, static_cast<std::size_t>(got)))) {
            errno = error;
            return false;
        }
    }
}

// The one answer to every refused package, whatever the reason: an answer per reason would tell
// the caller about files it cannot read (whether a guessed digest matches one, for instance).
Line packageRefused() { return refused("the package cannot be installed"); }

// `path` lies strictly below `folder`, both resolved.
// A copy of the shared path rule on purpose: this root helper builds in no platform code but the removal.
bool isBelow(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved)) return false;
    std::string prefix = resolved;
    if (prefix == "/") return false;
    prefix += '/';
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// Where the descriptor's file really is, through the kernel's own record of it.
std::string pathOfDescriptor(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return {};
    return std::string(target, static_cast<std::size_t>(length));
}

// The source as the caller may hand it over: a regular file of the caller's own, below the
// caller's home or temporary folder, reached without a link at its end. Opened for reading only
// after those checks, through the very inode they looked at.
int openCallersPackage(const Context& context, const std::string& path) {
    if (path.empty() || path.front() != '/') return -1;
    const int handle = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) return -1;
    struct stat st {};
    bool allowed = fstat(handle, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == context.caller;
    if (allowed) {
        const std::string real = pathOfDescriptor(handle);
        allowed = false;
        for (const auto& folder : context.callerFolders) allowed = allowed || isBelow(real, folder);
    }
    int source = -1;
    if (allowed) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
        source = open(link, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat opened {};
        if (source >= 0 && (fstat(source, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)) {
            close(source);
            source = -1;
        }
    }
    close(handle);
    return source;
}

// The installed version of our package, when it is installed.
std::optional<std::string> installedVersion() {
    std::string output;
    if (runProgram({"/usr/bin/dpkg-query", "--show", "--showformat=${db:Status-Status}\t${Version}", kOurPackage},
                   &output) != 0)
        return std::nullopt;
    const auto tab = output.find('\t');
    if (tab == std::string::npos || output.substr(0, tab) != "installed") return std::nullopt;
    return output.substr(tab + 1);
}

// Copies the package into a private folder of ours and works only on that copy, so nobody can
// change it between the checks and the installation.
Line installPackage(const Context& context, const std::string& path, const std::string& md5) {
    if (!isMd5Text(md5)) return packageRefused();
    const int source = openCallersPackage(context, path);
    if (source < 0) return packageRefused();
    std::string folder = context.temporaryFolder + "/kxp-package-XXXXXX";
    if (!mkdtemp(folder.data())) {
        int error = errno;
        close(source);
        return failed(error);
    }
    const std::string copy = folder + "/package.deb";
    Line line;
    int target = open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target < 0) {
        line = failed(errno);
    } else if (!copyAll(source, target)) {
        line = failed(errno);
    } else if (auto digest = md5OfFile(target); !digest) {
        line = failed(errno);
    } else if (*digest != md5) {
        line = packageRefused();
    } else {
        std::string name, version;
        const bool ours = runProgram({"/usr/bin/dpkg-deb", "--field", copy, "Package"}, &name) == 0 &&
                          name == std::string(kOurPackage) + "\n";
        const bool read = ours && runProgram({"/usr/bin/dpkg-deb", "--field", copy, "Version"}, &version) == 0 &&
                          !version.empty() && version.back() == '\n';
        if (read) version.pop_back();
        // Only an upgrade: an older or the same version could bring back what a newer one mended.
        const auto installed = read ? installedVersion() : std::nullopt;
        const bool newer = read && (!installed || runProgram({"/usr/bin/dpkg", "--compare-versions", version, "gt",
                                                              *installed},
                                                             nullptr) == 0);
        if (!newer)
            line = packageRefused();
        else if (runProgram({"/usr/bin/dpkg", "--install", copy}, nullptr) != 0)
            line = {"failed: the package manager reported an error"};
    }
    close(source);
    if (target >= 0) close(target);
    unlink(copy.c_str());
    rmdir(folder.c_str());
    return line;
}

struct UsageError {
    std::string why;
};

using Arguments = std::vector<std::string>;

std::vector<Line> removeVerb(const Context& context, const Arguments& arguments, helpers::ListInput& input) {
    if (!arguments.empty()) throw UsageError{"remove takes its paths on stdin"};
    const auto paths = input.next();
    if (!paths) throw UsageError{"no path list on stdin"};
    // A second list, when given, holds what the scan saw of each path ("" for nothing). Whether
    // it was given only the end of the input tells: a caller gone after the paths sent no end.
    std::vector<std::optional<platform::removal::Identity>> identities(paths->size());
    if (!input.atEnd()) {
        const auto texts = input.next();
        if (!texts) throw UsageError{"the input is cut short or holds no whole identity list"};
        if (texts->size() != paths->size()) throw UsageError{"one identity per path"};
        for (std::size_t i = 0; i < texts->size(); ++i) {
            if ((*texts)[i].empty()) continue;
            identities[i] = platform::removal::Identity::fromText((*texts)[i]);
            if (!identities[i]) throw UsageError{"not an identity"};
        }
    }
    if (!input.whole()) throw UsageError{"the input is cut short or runs on past a path list and its identities"};
    std::vector<Line> lines;
    lines.reserve(paths->size());
    for (std::size_t i = 0; i < paths->size(); ++i)
        lines.push_back(removeOne(context, (*paths)[i], identities[i] ? &*identities[i] : nullptr));
    return lines;
}

std::vector<Line> installPackageVerb(const Context& context, const Arguments& arguments, helpers::ListInput&) {
    if (arguments.size() != 2) throw UsageError{"install-package takes a path and a digest"};
    return {installPackage(context, arguments[0], arguments[1])};
}

// A Flatpak name: elements of letters, digits, '_' (and '-' in the last), none starting with a
// digit, at least three.
bool isFlatpakIdentifier(const std::string& id) {
    if (id.empty() || id.size() > 255) return false;
    std::size_t elements = 0, start = 0;
    for (;;) {
        const std::size_t dot = id.find('.', start);
        const std::string element = id.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const bool last = dot == std::string::npos;
        if (element.empty() || !(std::isalpha(static_cast<unsigned char>(element[0])) || element[0] == '_')) return false;
        for (char c : element)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (last && c == '-'))) return false;
        ++elements;
        if (last) break;
        start = dot + 1;
    }
    return elements >= 3;
}

// "app/<id>/<arch>/<branch>", as flatpak spells the reference of an installed application.
bool isApplicationRef(const std::string& ref) {
    if (ref.rfind("app/", 0) != 0) return false;
    const std::size_t archAt = ref.find('/', 4);
    if (archAt == std::string::npos) return false;
    const std::size_t branchAt = ref.find('/', archAt + 1);
    if (branchAt == std::string::npos || ref.find('/', branchAt + 1) != std::string::npos) return false;
    const std::string arch = ref.substr(archAt + 1, branchAt - archAt - 1), branch = ref.substr(branchAt + 1);
    if (arch.empty() || branch.empty() || !(std::isalnum(static_cast<unsigned char>(branch[0])) || branch[0] == '_'))
        return false;
    for (char c : arch)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    for (char c : branch)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-')) return false;
    return isFlatpakIdentifier(ref.substr(4, archAt - 4));
}

// Uninstalls a system installation's application through flatpak itself: as root always
// /usr/bin/flatpak; a caller without extra rights may name another.
Line flatpakUninstall(const Context& context, const std::string& ref) {
    if (!isApplicationRef(ref)) return refused("not an application reference");
    std::string output;
    const int status =
        runProgram({context.flatpakProgram, "uninstall", "--system", "--noninteractive", ref}, &output, true);
    if (status == 0) return {};
    // flatpak's last words, on one printable line.
    std::string last;
    for (std::size_t start = 0; start < output.size();) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line;
        for (std::size_t i = start; i < end && line.size() < 300; ++i)
            if (static_cast<unsigned char>(output[i]) >= 0x20) line += output[i];
        if (line.find_first_not_of(' ') != std::string::npos) last = line;
        start = end + 1;
    }
    if (last.empty()) last = "flatpak ended with status " + std::to_string(status);
    return {"failed: " + last};
}

// Every reference of one run in one request, so the user is asked once; each its own result,
// since flatpak's answer for several at once does not say which one failed.
std::vector<Line> flatpakUninstallVerb(const Context& context, const Arguments& arguments, helpers::ListInput&) {
    if (arguments.empty()) throw UsageError{"flatpak-uninstall takes one or more application references"};
    std::vector<Line> lines;
    lines.reserve(arguments.size());
    for (const auto& ref : arguments) lines.push_back(flatpakUninstall(context, ref));
    return lines;
}

// Each verb checks its whole request before it does anything.
struct Verb {
    const char* name;
    const char* usage;
    std::vector<Line> (*run)(const Context&, const Arguments&, helpers::ListInput&);
};

constexpr Verb kVerbs[] = {
    {"remove", "remove                  (the paths as a list on stdin)", removeVerb},
    {"install-package", "install-package <path> <md5>", installPackageVerb},
    {"flatpak-uninstall", "flatpak-uninstall <app/id/arch/branch>...", flatpakUninstallVerb},
};

int usage(const std::string& why) {
    std::fprintf(stderr, "kxp-privileged-helper: %s\n", why.c_str());
    for (const auto& verb : kVerbs) std::fprintf(stderr, "usage: kxp-privileged-helper %s\n", verb.usage);
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    umask(077);
    // We start with default signal actions, and our caller's exit may stop waiting for us (a
    // removal on a share whose server went away): a write to its closed pipe then fails with EPIPE
    // and never ends the work half-way.
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return usage("no verb");
    const std::string name = argv[1];
    const Verb* verb = nullptr;
    for (const auto& candidate : kVerbs)
        if (name == candidate.name) verb = &candidate;
    if (!verb) return usage("unknown verb");
    const Context context = makeContext();
    helpers::ListInput input;
    std::vector<Line> lines;
    try {
        lines = verb->run(context, Arguments(argv + 2, argv + argc), input);
    } catch (const UsageError& error) {
        return usage(error.why);
    }
    bool allOk = true;
    std::string out;
    for (const auto& line : lines) {
        out += platform::Elevator::escapedAnswer(line.text);
        out += '\n';
        allOk = allOk && line.ok();
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return allOk ? 0 : 1;
}
