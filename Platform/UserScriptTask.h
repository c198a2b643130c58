#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Error.h"

namespace platform {

using FourCharCode = std::uint32_t;

constexpr FourCharCode fourCharCode(const char (&code)[5]) {
    return (FourCharCode(static_cast<unsigned char>(code[0])) << 24) |
           (FourCharCode(static_cast<unsigned char>(code[1])) << 16) |
           (FourCharCode(static_cast<unsigned char>(code[2])) << 8) | FourCharCode(static_cast<unsigned char>(code[3]));
}

inline constexpr FourCharCode kAppleScriptSuite = fourCharCode("ascr");
inline constexpr FourCharCode kASSubroutineEvent = fourCharCode("psbr");
inline constexpr FourCharCode keyASSubroutineName = fourCharCode("snam");
inline constexpr FourCharCode keyDirectObject = fourCharCode("----");
inline constexpr FourCharCode typeProcessSerialNumber = fourCharCode("psn ");
inline constexpr std::uint32_t kCurrentProcess = 2;
inline constexpr int kAutoGenerateReturnID = -1;
inline constexpr int kAnyTransactionID = 0;

// What a script handler is called with: a text, a list of descriptors (positions 1, 2, 3 …),
// a process target, or a whole event with keyed parameters.
class AppleEventDescriptor {
public:
    enum class Kind { null, text, list, processSerialNumber, appleEvent };

    AppleEventDescriptor() = default;
    static AppleEventDescriptor descriptorWithString(std::string text);
    static AppleEventDescriptor listDescriptor();
    // A 'psn ' target of 8 bytes: high word 0, low word `lowLongOfPSN`.
    static AppleEventDescriptor processSerialNumber(std::uint32_t lowLongOfPSN);
    static AppleEventDescriptor appleEventWithEventClass(FourCharCode eventClass, FourCharCode eventID,
                                                         const AppleEventDescriptor& target, int returnID,
                                                         int transactionID);

    Kind kind() const { return kind_; }
    std::optional<std::string> stringValue() const;  // text only

    // Lists: index 1 is the first item; an index past the end appends.
    void insertDescriptor(const AppleEventDescriptor& descriptor, long index);
    long numberOfItems() const;
    const AppleEventDescriptor* descriptorAtIndex(long index) const;

    // Events.
    FourCharCode eventClass() const { return eventClass_; }
    FourCharCode eventID() const { return eventID_; }
    int returnID() const { return returnID_; }
    int transactionID() const { return transactionID_; }
    const AppleEventDescriptor* target() const { return items_.empty() ? nullptr : &items_.front(); }
    void setParamDescriptor(const AppleEventDescriptor& descriptor, FourCharCode keyword);
    const AppleEventDescriptor* paramDescriptorForKeyword(FourCharCode keyword) const;

    // The 8 bytes of a process target.
    std::uint32_t highLongOfPSN() const { return psnHigh_; }
    std::uint32_t lowLongOfPSN() const { return psnLow_; }

private:
    Kind kind_ = Kind::null;
    std::string text_;
    std::vector<AppleEventDescriptor> items_;  // list items; an event's target
    std::map<FourCharCode, AppleEventDescriptor> params_;
    FourCharCode eventClass_ = 0;
    FourCharCode eventID_ = 0;
    int returnID_ = 0;
    int transactionID_ = 0;
    std::uint32_t psnHigh_ = 0;
    std::uint32_t psnLow_ = 0;
};

// The event that calls `handler` of a script in this process with `arguments` as its direct
// object: what UserScriptTask::executeWithAppleEvent reads back.
AppleEventDescriptor subroutineEvent(const std::string& handler, const AppleEventDescriptor& arguments);

inline constexpr const char* kUserScriptTaskErrorDomain = "com.orb.solvane.UserScriptTask";

// Runs one of the program's scripts from its scripts folder (Layout::scriptsFolder of the main
// bundle's identifier). A script is a program of its own; a subroutine event becomes
//   <script> <script helper> <handler> <text arguments…>
// with every list argument on its standard input (subprocess::appendList, in order, then
// subprocess::endLists), so no command text is ever built from data and no list meets the argv
// size limit. The script helper is the main bundle's Helpers/kxp-script-helper.
class UserScriptTask {
public:
    // Result descriptor (the script's standard output as text, none when empty) and error.
    using CompletionHandler =
        std::function<void(std::optional<AppleEventDescriptor> result, std::optional<Error> error)>;

    // The outcome of each item of the list a handler was given, in order: no error for an item
    // the handler carried out.
    using ItemResults = std::vector<std::optional<Error>>;
    // `results` is empty when the script answered for no item (it could not run, or failed as a
    // whole: `error` says why); otherwise it has one entry per item, and an item the script gave
    // no answer for carries an error. `error` is set whenever anything failed.
    using ItemsCompletionHandler = std::function<void(ItemResults results, std::optional<Error> error)>;

    // What a subroutine event becomes: the argv entries after the script helper (the handler
    // name, then the text arguments in order) and the script's standard input (the list
    // arguments in order and the end field; empty without lists). Refused: nested lists, and
    // texts holding a NUL byte.
    struct Invocation {
        std::vector<std::string> arguments;
        std::string input;
        std::vector<std::size_t> listSizes;  // items of each list argument, in order
    };

    // Fails when `url` is not a regular file (links refused) directly inside the scripts folder.
    static Result<std::shared_ptr<UserScriptTask>> create(const std::filesystem::path& url);

    const std::filesystem::path& scriptURL() const { return url_; }

    // A script that quits the program that started it must outlive that program: it then runs in
    // a session of its own, which the program's exit neither ends nor waits for (its handler, if
    // the program is still there, still gets the outcome). Off by default: the exit ends the script.
    void setOutlivesProgram(bool outlives) { outlivesProgram_ = outlives; }
    // A script that removes files must not be cut off half-way: from the call that starts it until
    // its handler has returned it holds the program's exit (dispatch::ExitHold), which neither stops
    // it nor ends the wait for its answer. Off by default.
    void setHoldsExit(bool holds) { holdsExit_ = holds; }

    // Starts the script; the handler (if any) runs once, on a global queue, with the outcome.
    // A script that cannot be started, or exits with a non-zero status, gives an error whose
    // code is the status (127 when it could not start) and whose message is its error output.
    // When the program's exit ends the wait (the script stopped, or left to go on alone), the
    // error is ECANCELED of the POSIX domain. Called once the exit stopped waiting, a script that
    // holds the exit never starts, and the call does not return.
    void executeWithAppleEvent(const AppleEventDescriptor& event, CompletionHandler handler);
    // The same for a handler that takes one list and answers each of its items with a line of its
    // own (resultLine), in order; further lists of the same length may describe the items.
    void executeForItems(const AppleEventDescriptor& event, ItemsCompletionHandler handler);

    static Result<Invocation> invocationForEvent(const AppleEventDescriptor& event);
    static std::filesystem::path scriptHelperPath();

    // One item's answer line, without its line feed: "ok", or "failed <domain> <code> <message>"
    // with the message on one line. parseResultLine gives nothing for a line of another form.
    static std::string resultLine(const std::optional<Error>& outcome);
    static std::optional<std::optional<Error>> parseResultLine(std::string_view line);

    explicit UserScriptTask(std::filesystem::path url) : url_(std::move(url)) {}

private:
    std::filesystem::path url_;
    bool outlivesProgram_ = false;
    bool holdsExit_ = false;
};

}  // namespace platform
