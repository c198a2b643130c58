#include "UserScriptTask.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Bundle.h"
#include "Dispatch.h"
#include "Layout.h"
#include "Subprocess.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kOutputLimit = 1 << 20;

struct Outcome {
    int status = 127;  // exit status; 127 when the program could not start
    std::string output;
    std::string errorOutput;
};

// Runs `argv` (argv[0] is the program) with both outputs captured; a program that cannot
// start reads as status 127 with the reason as its error output.
Outcome run(const std::vector<std::string>& argv) {
    auto ran = subprocess::run(argv, subprocess::ErrorOutput::captured, kOutputLimit);
    if (!ran) return Outcome{127, {}, ran.error().description()};
    return Outcome{ran->status, std::move(ran->output), std::move(ran->errorOutput)};
}

void trimTrailingNewlines(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

Result<void> flatten(const AppleEventDescriptor& descriptor, std::vector<std::string>& into) {
    switch (descriptor.kind()) {
    case AppleEventDescriptor::Kind::text:
        into.push_back(*descriptor.stringValue());
        return {};
    case AppleEventDescriptor::Kind::list:
        into.push_back(std::to_string(descriptor.numberOfItems()));
        for (long i = 1; i <= descriptor.numberOfItems(); ++i)
            if (auto done = flatten(*descriptor.descriptorAtIndex(i), into); !done) return done;
        return {};
    default:
        return Error{kUserScriptTaskErrorDomain, EINVAL, "a handler argument must be a text or a list"};
    }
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
    d.items_.push_back(target);
    d.returnID_ = returnID;
    d.transactionID_ = transactionID;
    return d;
}

std::optional<std::string> AppleEventDescriptor::stringValue() const {
    if (kind_ != Kind::text) return std::nullopt;
    return text_;
}

void AppleEventDescriptor::insertDescriptor(const AppleEventDescriptor& descriptor, long index) {
    if (kind_ != Kind::list) return;
    if (index < 1 || index > static_cast<long>(items_.size()))
        items_.push_back(descriptor);
    else
        items_.insert(items_.begin() + (index - 1), descriptor);
}

long AppleEventDescriptor::numberOfItems() const {
    return kind_ == Kind::list ? static_cast<long>(items_.size()) : 0;
}

const AppleEventDescriptor* AppleEventDescriptor::descriptorAtIndex(long index) const {
    if (kind_ != Kind::list || index < 1 || index > static_cast<long>(items_.size())) return nullptr;
    return &items_[index - 1];
}

void AppleEventDescriptor::setParamDescriptor(const AppleEventDescriptor& descriptor, FourCharCode keyword) {
    if (kind_ == Kind::appleEvent) params_.insert_or_assign(keyword, descriptor);
}

const AppleEventDescriptor* AppleEventDescriptor::paramDescriptorForKeyword(FourCharCode keyword) const {
    auto it = params_.find(keyword);
    return it == params_.end() ? nullptr : &it->second;
}

Result<std::shared_ptr<UserScriptTask>> UserScriptTask::create(const fs::path& url) {
    const std::string identifier = Bundle::main()->identifier();
    const fs::path folder = identifier.empty() ? fs::path() : Layout::scriptsFolder(identifier);
    if (folder.empty() || url.parent_path().lexically_normal() != folder.lexically_normal())
        return Error{kUserScriptTaskErrorDomain, EPERM, url.string() + " is not in the scripts folder"};
    struct stat st {};
    if (lstat(url.c_str(), &st) != 0) return Error::fromErrno(errno, url.string());
    if (!S_ISREG(st.st_mode)) return Error{kUserScriptTaskErrorDomain, EINVAL, url.string() + " is not a script file"};
    return std::make_shared<UserScriptTask>(url);
}

fs::path UserScriptTask::scriptHelperPath() { return Bundle::main()->helpersPath() / "kxp-script-helper"; }

Result<std::vector<std::string>> UserScriptTask::argumentsForEvent(const AppleEventDescriptor& event) {
    if (event.kind() != AppleEventDescriptor::Kind::appleEvent || event.eventClass() != kAppleScriptSuite ||
        event.eventID() != kASSubroutineEvent)
        return Error{kUserScriptTaskErrorDomain, EINVAL, "not a subroutine call"};
    const AppleEventDescriptor* name = event.paramDescriptorForKeyword(keyASSubroutineName);
    if (!name || !name->stringValue() || name->stringValue()->empty())
        return Error{kUserScriptTaskErrorDomain, EINVAL, "no subroutine name"};
    std::vector<std::string> arguments{*name->stringValue()};
    if (const AppleEventDescriptor* direct = event.paramDescriptorForKeyword(keyDirectObject)) {
        // The direct object's items are the handler's arguments; lists inside it are count + items.
        if (direct->kind() != AppleEventDescriptor::Kind::list)
            return Error{kUserScriptTaskErrorDomain, EINVAL, "the direct object must be a list"};
        for (long i = 1; i <= direct->numberOfItems(); ++i)
            if (auto done = flatten(*direct->descriptorAtIndex(i), arguments); !done) return done.error();
    }
    return arguments;
}

void UserScriptTask::executeWithAppleEvent(const AppleEventDescriptor& event, CompletionHandler handler) {
    auto arguments = argumentsForEvent(event);
    fs::path script = url_;
    dispatch::globalQueue()->async([script, arguments, handler = std::move(handler)] {
        std::optional<AppleEventDescriptor> result;
        std::optional<Error> error;
        if (!arguments) {
            error = arguments.error();
        } else {
            std::vector<std::string> argv{script.string(), scriptHelperPath().string()};
            argv.insert(argv.end(), arguments->begin(), arguments->end());
            Outcome outcome = run(argv);
            trimTrailingNewlines(outcome.output);
            trimTrailingNewlines(outcome.errorOutput);
            if (outcome.status != 0) {
                std::string message = outcome.errorOutput.empty()
                                          ? script.filename().string() + " failed with status " +
                                                std::to_string(outcome.status)
                                          : outcome.errorOutput;
                error = Error{kUserScriptTaskErrorDomain, outcome.status, message};
            } else if (!outcome.output.empty()) {
                result = AppleEventDescriptor::descriptorWithString(outcome.output);
            }
        }
        if (handler) handler(std::move(result), std::move(error));
    });
}

}  // namespace platform
