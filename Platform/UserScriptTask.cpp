/*
 * Runs a script from the main bundle's scripts folder as a child process on the global queue, for
 * a subroutine call described by an in-memory event descriptor. invocationForEvent turns the event
 * into an Invocation: the handler name and text arguments become command-line arguments after the
 * helper's path, and list arguments are encoded into standard input. executeWithAppleEvent hands
 * back the whole trimmed output as one text result. executeForItems reads one answer line per
 * item, in the form resultLine writes and parseResultLine reads. The outlivesProgram_ and
 * holdsExit_ flags pick the subprocess AtExit mode and whether an exit hold is taken.
 */
#include "UserScriptTask.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "Bundle.h"
#include "Dispatch.h"
#include "ExitHolds.h"
#include "Layout.h"
#include "Subprocess.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// Cap on captured output handed to subprocess::run: 1 << 20 = 1048576 bytes.
constexpr std::size_t kOutputLimit = 1 << 20;
// Room for one answer line per item on top of the usual output.
constexpr std::size_t kOutputPerItem = 1024;
// Longest message an answer line carries.
constexpr std::size_t kLineMessageLimit = 512;

// Filled only by run; stopped is set only when the run itself failed with the POSIX error
// ECANCELED.
struct Outcome {
    int status = 127;  // exit status; 127 when the program could not start
    std::string output;
    std::string errorOutput;
    std::optional<Error> stopped;  // the program's exit ended the wait (ECANCELED)
};

// Strips any mix of trailing CR and LF, so "done\r\n\n" becomes "done".
void trimTrailingNewlines(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

// Runs the script with the invocation's arguments and input, both outputs captured; a script
// that cannot start reads as status 127 with the reason as its error output, one whose wait the
// program's exit ended carries that error too.
Outcome run(const fs::path& script, const UserScriptTask::Invocation& invocation, std::size_t limit,
            subprocess::AtExit atExit) {
    // argv[0] is the script itself and argv[1] the helper path, followed by the handler name and
    // text arguments in the order invocationForEvent stored them.
    std::vector<std::string> argv{script.string(), UserScriptTask::scriptHelperPath().string()};
    argv.insert(argv.end(), invocation.arguments.begin(), invocation.arguments.end());
    std::optional<std::string_view> input;
    // Standard input is passed only when at least one list argument was encoded; otherwise the
    // child gets none.
    if (!invocation.listSizes.empty()) input = invocation.input;
    auto ran = subprocess::run(argv, subprocess::ErrorOutput::captured, limit, input, subprocess::ProcessGroup::own,
                               atExit);
    if (!ran) {
        const bool stopped = ran.error().domain == kPosixErrorDomain && ran.error().code == ECANCELED;
        // A run that could not happen still yields an Outcome, so callers handle it like a failed
        // exit.
        return Outcome{127, {}, ran.error().description(), stopped ? std::optional<Error>(ran.error()) : std::nullopt};
    }
    Outcome outcome{ran->status, std::move(ran->output), std::move(ran->errorOutput), std::nullopt};
    // Only the error output is trimmed here: executeForItems needs the output's final newline to
    // tell a whole last line from a cut one.
    trimTrailingNewlines(outcome.errorOutput);
    return outcome;
}

// The error of a script that exited with a non-zero status; nothing when it succeeded.
std::optional<Error> statusError(const fs::path& script, const Outcome& outcome) {
    // The stopped error wins over the status, since such an outcome always carries 127.
    if (outcome.stopped) return outcome.stopped;
    if (outcome.status == 0) return std::nullopt;
    // The script's own error output becomes the message; without any, e.g. status 2 of "x.sh"
    // gives "x.sh failed with status 2", with code 2.
    std::string message = outcome.errorOutput.empty()
                              ? script.filename().string() + " failed with status " + std::to_string(outcome.status)
                              : outcome.errorOutput;
    return Error{kUserScriptTaskErrorDomain, outcome.status, std::move(message)};
}

subprocess::AtExit atExitOf(bool outlivesProgram, bool holdsExit) {
    // A script that outlives the program takes precedence over holding the exit.
    if (outlivesProgram) return subprocess::AtExit::leave;
    return holdsExit ? subprocess::AtExit::finish : subprocess::AtExit::end;
}

// Taken where the script is asked for, so that no exit comes between the call and the run; the
// block that runs the script keeps it until the block is gone, after the handler returned.
std::shared_ptr<dispatch::ExitHold> holdFor(bool holdsExit, const fs::path& script) {
    if (!holdsExit) return nullptr;
    // Shared so that every copy of the block keeps the same hold; it is released when the last
    // copy goes.
    auto hold = std::make_shared<dispatch::ExitHold>();
    dispatch::nameExitHold(*hold, script.filename().string(), dispatch::HeldWork::inAChildProcess);
    return hold;
}

Error protocolError(std::string message) { return Error{kUserScriptTaskErrorDomain, EPROTO, std::move(message)}; }

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// `text` on one line, at most `limit` bytes, never cut inside a UTF-8 sequence.
std::string oneLine(std::string text, std::size_t limit, char replacement) {
    // With '_' spaces are replaced too, which keeps a domain to one word: parseResultLine ends the
    // domain at the first space.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || (replacement == '_' && c == ' ')) c = replacement;
    if (text.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

}  // namespace

AppleEventDescriptor AppleEventDescriptor::descriptorWithString(std::string text) {
    AppleEventDescriptor d;
    d.kind_ = Kind::text;
    d.text_ = std::move(text);
    return d;
}

AppleEventDescriptor AppleEventDescriptor::listDescriptor() {
    AppleEventDescriptor d;
    d.kind_ = Kind::list;
    return d;
}

AppleEventDescriptor AppleEventDescriptor::processSerialNumber(std::uint32_t lowLongOfPSN) {
    AppleEventDescriptor d;
    d.kind_ = Kind::processSerialNumber;
    d.psnLow_ = lowLongOfPSN;
    return d;
}

AppleEventDescriptor AppleEventDescriptor::appleEventWithEventClass(FourCharCode eventClass, FourCharCode eventID,
                                                                   const AppleEventDescriptor& target, int returnID,
                                                                   int transactionID) {
    AppleEventDescriptor d;
    d.kind_ = Kind::appleEvent;
    d.eventClass_ = eventClass;
    d.eventID_ = eventID;
    // The target is kept as the first item; returnID and transactionID are only recorded.
    d.items_.push_back(target);
    d.returnID_ = returnID;
    d.transactionID_ = transactionID;
    return d;
}

// Builds exactly the shape invocationForEvent accepts: the name under keyASSubroutineName and the
// argument list as the direct object.
AppleEventDescriptor subroutineEvent(const std::string& handler, const AppleEventDescriptor& arguments) {
    AppleEventDescriptor event = AppleEventDescriptor::appleEventWithEventClass(
        kAppleScriptSuite, kASSubroutineEvent, AppleEventDescriptor::processSerialNumber(kCurrentProcess),
        kAutoGenerateReturnID, kAnyTransactionID);
    event.setParamDescriptor(AppleEventDescriptor::descriptorWithString(handler), keyASSubroutineName);
    event.setParamDescriptor(arguments, keyDirectObject);
    return event;
}

std::optional<std::string> AppleEventDescriptor::stringValue() const {
    if (kind_ != Kind::text) return std::nullopt;
    return text_;
}

void AppleEventDescriptor::insertDescriptor(const AppleEventDescriptor& descriptor, long index) {
    if (kind_ != Kind::list) return;
    // Indexes are 1-based; zero, negative or past-the-end indexes append; a non-list descriptor
    // ignores the call.
    if (index < 1 || index > static_cast<long>(items_.size()))
        items_.push_back(descriptor);
    else
        items_.insert(items_.begin() + (index - 1), descriptor);
}

long AppleEventDescriptor::numberOfItems() const {
    return kind_ == Kind::list ? static_cast<long>(items_.size()) : 0;
}

const AppleEventDescriptor* AppleEventDescriptor::descriptorAtIndex(long index) const {
    // 1-based like insertDescriptor: null for a non-list or any index outside 1..count.
    if (kind_ != Kind::list || index < 1 || index > static_cast<long>(items_.size())) return nullptr;
    return &items_[index - 1];
}

void AppleEventDescriptor::setParamDescriptor(const AppleEventDescriptor& descriptor, FourCharCode keyword) {
    // Only the event kind holds parameters; a repeated keyword replaces the earlier descriptor.
    if (kind_ == Kind::appleEvent) params_.insert_or_assign(keyword, descriptor);
}

const AppleEventDescriptor* AppleEventDescriptor::paramDescriptorForKeyword(FourCharCode keyword) const {
    auto it = params_.find(keyword);
    return it == params_.end() ? nullptr : &it->second;
}

Result<std::shared_ptr<UserScriptTask>> UserScriptTask::create(const fs::path& url) {
    const std::string identifier = Bundle::main()->identifier();
    const fs::path folder = identifier.empty() ? fs::path() : Layout::scriptsFolder(identifier);
    // The comparison is lexical only, so the script must sit directly in the folder; an empty
    // bundle identifier refuses every script.
    if (folder.empty() || url.parent_path().lexically_normal() != folder.lexically_normal())
        return Error{kUserScriptTaskErrorDomain, EPERM, url.string() + " is not in the scripts folder"};
    struct stat st {};
    // lstat, so a symbolic link is refused as not a regular file rather than followed.
    if (lstat(url.c_str(), &st) != 0) return Error::fromErrno(errno, url.string());
    if (!S_ISREG(st.st_mode)) return Error{kUserScriptTaskErrorDomain, EINVAL, url.string() + " is not a script file"};
    return std::make_shared<UserScriptTask>(url);
}

fs::path UserScriptTask::scriptHelperPath() { return Bundle::main()->helpersPath() / "kxp-script-helper"; }

Result<UserScriptTask::Invocation> UserScriptTask::invocationForEvent(const AppleEventDescriptor& event) {
    if (event.kind() != AppleEventDescriptor::Kind::appleEvent || event.eventClass() != kAppleScriptSuite ||
        event.eventID() != kASSubroutineEvent)
        return Error{kUserScriptTaskErrorDomain, EINVAL, "not a subroutine call"};
    const AppleEventDescriptor* name = event.paramDescriptorForKeyword(keyASSubroutineName);
    // The name must be non-empty text without NUL, because it becomes a command-line argument.
    if (!name || !name->stringValue() || name->stringValue()->empty() || holdsNul(*name->stringValue()))
        return Error{kUserScriptTaskErrorDomain, EINVAL, "no subroutine name"};
    Invocation invocation;
    invocation.arguments.push_back(*name->stringValue());
    const AppleEventDescriptor* direct = event.paramDescriptorForKeyword(keyDirectObject);
    // No direct object means a call with the handler name alone and no input.
    if (!direct) return invocation;
    // The direct object's items are the handler's arguments.
    if (direct->kind() != AppleEventDescriptor::Kind::list)
        return Error{kUserScriptTaskErrorDomain, EINVAL, "the direct object must be a list"};
    const Error noNul{kUserScriptTaskErrorDomain, EINVAL, "a handler argument cannot hold a NUL byte"};
    // Texts become arguments and lists go to input in order: ["a", ["x","y"], "b"] gives arguments
    // name, "a", "b" and listSizes [2].
    for (long i = 1; i <= direct->numberOfItems(); ++i) {
        const AppleEventDescriptor& argument = *direct->descriptorAtIndex(i);
        if (argument.kind() == AppleEventDescriptor::Kind::text) {
            if (holdsNul(*argument.stringValue())) return noNul;
            invocation.arguments.push_back(*argument.stringValue());
            continue;
        }
        if (argument.kind() != AppleEventDescriptor::Kind::list)
            return Error{kUserScriptTaskErrorDomain, EINVAL, "a handler argument must be a text or a list"};
        std::vector<std::string> items;
        for (long j = 1; j <= argument.numberOfItems(); ++j) {
            const auto item = argument.descriptorAtIndex(j)->stringValue();
            if (!item) return Error{kUserScriptTaskErrorDomain, EINVAL, "a list argument must hold texts only"};
            if (holdsNul(*item)) return noNul;
            items.push_back(*item);
        }
        subprocess::appendList(invocation.input, items);
        invocation.listSizes.push_back(items.size());
    }
    // The end marker is written only after at least one list.
    if (!invocation.listSizes.empty()) subprocess::endLists(invocation.input);
    return invocation;
}

void UserScriptTask::executeWithAppleEvent(const AppleEventDescriptor& event, CompletionHandler handler) {
    // Parsing happens on the caller's thread, but its error, like any result, reaches the handler
    // from the queue.
    auto invocation = invocationForEvent(event);
    fs::path script = url_;
    dispatch::globalQueue()->async([script, invocation = std::move(invocation), handler = std::move(handler),
                                    atExit = atExitOf(outlivesProgram_, holdsExit_), hold = holdFor(holdsExit_, url_)] {
        std::optional<AppleEventDescriptor> result;
        std::optional<Error> error;
        if (!invocation) {
            error = invocation.error();
        } else {
            Outcome outcome = run(script, *invocation, kOutputLimit, atExit);
            trimTrailingNewlines(outcome.output);
            error = statusError(script, outcome);
            // Output reaches the handler only on success; a successful script with empty output
            // gives neither result nor error.
            if (!error && !outcome.output.empty()) result = AppleEventDescriptor::descriptorWithString(outcome.output);
        }
        if (handler) handler(std::move(result), std::move(error));
    });
}

void UserScriptTask::executeForItems(const AppleEventDescriptor& event, ItemsCompletionHandler handler) {
    auto invocation = invocationForEvent(event);
    fs::path script = url_;
    dispatch::globalQueue()->async([script, invocation = std::move(invocation), handler = std::move(handler),
                                    atExit = atExitOf(outlivesProgram_, holdsExit_), hold = holdFor(holdsExit_, url_)] {
        if (!invocation) {
            if (handler) handler({}, invocation.error());
            return;
        }
        // The first list holds the items; any further list says one thing more about each.
        const auto& sizes = invocation->listSizes;
        // Lists of sizes [3, 3] pass; [3, 2] or no list at all fail before the script runs.
        if (sizes.empty() || std::any_of(sizes.begin(), sizes.end(), [&](std::size_t n) { return n != sizes.front(); })) {
            if (handler)
                handler({}, Error{kUserScriptTaskErrorDomain, EINVAL,
                                  "an item-by-item handler takes one list of items (and lists of the same length)"});
            return;
        }
        const std::size_t count = invocation->listSizes.front();
        // The limit grows by 1024 bytes per item: 10 items allow 1048576 + 10240 bytes.
        const Outcome outcome = run(script, *invocation, kOutputLimit + count * kOutputPerItem, atExit);
        const std::optional<Error> failed = statusError(script, outcome);

        // Whole lines only: a script that died mid-line gave no answer for that item.
        ItemResults results;
        std::string_view rest = outcome.output;
        // Text after the last newline is ignored.
        for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
            auto parsed = parseResultLine(rest.substr(0, end));
            // One unreadable line or more lines than items fails the whole call, with no per-item
            // results.
            if (!parsed || results.size() == count) {
                if (handler)
                    handler({}, protocolError(script.filename().string() + " gave an answer that cannot be read"));
                return;
            }
            results.push_back(std::move(*parsed));
        }
        // With no answers at all the script's own failure is the only thing reported.
        if (results.empty() && failed) {
            if (handler) handler({}, failed);
            return;
        }
        const std::size_t answered = results.size();
        std::size_t failures = 0;
        // Each result is an optional error, so a set one counts as a failed item.
        for (const auto& result : results) failures += result ? 1 : 0;
        // Unanswered items get the script's error, or a protocol error after a clean exit: 5
        // items, 3 answered, status 0 gives "answered 3 of 5 items".
        const Error unanswered = failed ? *failed : protocolError("no answer for this item");
        results.resize(count, unanswered);
        std::optional<Error> error = failed;
        // Precedence for the overall error: the script's failure, then missing answers, then
        // failed items with code 1.
        if (!error && answered < count)
            error = protocolError(script.filename().string() + " answered " + std::to_string(answered) + " of " +
                                  std::to_string(count) + " items");
        else if (!error && failures > 0)
            error = Error{kUserScriptTaskErrorDomain, 1,
                          std::to_string(failures) + " of " + std::to_string(count) + " items failed"};
        if (handler) handler(std::move(results), std::move(error));
    });
}

std::string UserScriptTask::resultLine(const std::optional<Error>& outcome) {
    if (!outcome) return "ok";
    // An empty domain is written as "-" so that parseResultLine always finds a non-empty domain
    // word.
    const std::string domain = outcome->domain.empty() ? std::string("-") : oneLine(outcome->domain, 200, '_');
    return "failed " + domain + " " + std::to_string(outcome->code) + " " +
           oneLine(outcome->message, kLineMessageLimit, ' ');
}

// The outer nullopt means an unreadable line; an inner nullopt means "ok".
std::optional<std::optional<Error>> UserScriptTask::parseResultLine(std::string_view line) {
    if (line == "ok") return std::optional<Error>();
    constexpr std::string_view failed = "failed ";
    if (line.substr(0, failed.size()) != failed) return std::nullopt;
    line.remove_prefix(failed.size());
    const auto domainEnd = line.find(' ');
    if (domainEnd == 0 || domainEnd == std::string_view::npos) return std::nullopt;
    Error error;
    error.domain = std::string(line.substr(0, domainEnd));
    line.remove_prefix(domainEnd + 1);
    // The code runs to the next space or the line's end, so "failed d 5" gives code 5 with an
    // empty message.
    const auto codeEnd = std::min(line.find(' '), line.size());
    const auto [end, ec] = std::from_chars(line.data(), line.data() + codeEnd, error.code);
    // from_chars rejects a leading '+' or space, and codeEnd of 0 rejects a second space right
    // after the domain.
    if (ec != std::errc() || end != line.data() + codeEnd || codeEnd == 0) return std::nullopt;
    if (codeEnd < line.size()) error.message = std::string(line.substr(codeEnd + 1));
    return std::optional<Error>(std::move(error));
}

}  // namespace platform
