#pragma once

#include <chrono>
#include <filesystem>

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

enum class PLLogLevel { verbose, debug, info, warning, error };

// The one logging front end. A call takes the time and hands the line to the process-wide logger
// and returns at once; the line goes to the program's main log file and, for uninstaller sources, to the
// module file. The message is a value or a callable yielding one; anything streamable works.
// The context is accepted and never written.
class PLLog {
public:
    template <class M, class C = std::nullptr_t>
    static void verbose(M&& message, std::string_view file = __builtin_FILE(),
                        std::string_view function = __builtin_FUNCTION(), int line = __builtin_LINE(), const C& = {}) {
        write(PLLogLevel::verbose, text(std::forward<M>(message)), file, function, line);
    }
    template <class M, class C = std::nullptr_t>
    static void debug(M&& message, std::string_view file = __builtin_FILE(),
                      std::string_view function = __builtin_FUNCTION(), int line = __builtin_LINE(), const C& = {}) {
        write(PLLogLevel::debug, text(std::forward<M>(message)), file, function, line);
    }
    template <class M, class C = std::nullptr_t>
    static void info(M&& message, std::string_view file = __builtin_FILE(),
                     std::string_view function = __builtin_FUNCTION(), int line = __builtin_LINE(), const C& = {}) {
        write(PLLogLevel::info, text(std::forward<M>(message)), file, function, line);
    }
    template <class M, class C = std::nullptr_t>
    static void warning(M&& message, std::string_view file = __builtin_FILE(),
                        std::string_view function = __builtin_FUNCTION(), int line = __builtin_LINE(), const C& = {}) {
        write(PLLogLevel::warning, text(std::forward<M>(message)), file, function, line);
    }
    template <class M, class C = std::nullptr_t>
    static void error(M&& message, std::string_view file = __builtin_FILE(),
                      std::string_view function = __builtin_FUNCTION(), int line = __builtin_LINE(), const C& = {}) {
        write(PLLogLevel::error, text(std::forward<M>(message)), file, function, line);
    }

    // Waits until every line logged before the call is in its file. Tests and program exit call
    // it before Dispatch stops its pool.
    static void flush();
    // The same, giving up once `bound` has passed (on the current clock): false when a line was still
    // not in its file, as when its folder lies on a share that stopped answering.
    static bool flush(std::chrono::milliseconds bound);

    // The folder this program's log files go to, its links resolved; empty when the layout has none.
    static std::filesystem::path folder();
    // The program's main log file, as its logger writes it; empty when the layout has no log folder.
    static std::filesystem::path mainFile();

    static void write(PLLogLevel level, std::string message, std::string_view file, std::string_view function,
                      int line);

private:
    // The message is evaluated on the caller's thread, so whatever it captures by reference
    // need not outlive the call.
    template <class M> static std::string text(M&& message) {
        using T = std::remove_cvref_t<M>;
        if constexpr (std::is_invocable_v<M&>) {
            static_assert(!std::is_void_v<std::invoke_result_t<M&>>, "a log message callable must return a value");
            return describe(message());
        } else if constexpr (std::is_same_v<T, std::string>) {
            return std::string(std::forward<M>(message));
        } else {
            return describe(message);
        }
    }

    template <class T> static std::string describe(const T& value) {
        if constexpr (std::is_pointer_v<T> && std::is_convertible_v<T, std::string_view>) {
            return value ? std::string(value) : std::string("(null)");
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            return std::string(std::string_view(value));
        } else if constexpr (std::is_same_v<T, bool>) {
            return value ? "true" : "false";
        } else {
            std::ostringstream out;
            out << value;
            return std::move(out).str();
        }
    }
};
