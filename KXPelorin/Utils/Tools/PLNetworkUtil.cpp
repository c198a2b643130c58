/*
 * Sends GET and POST requests through libcurl. request() builds a Request that holds the easy
 * handle, the headers, the encoded parameters and the body buffer. prepare() checks the address
 * and sets the options, and the handle then goes to PLHttpLoop. When the loop reports a code,
 * conclude() turns that code and the Transfer flags into a result dictionary or an error.
 * deliver() then hands the result to the completion on a global queue.
 */
#include "KXPelorin/Utils/Tools/PLNetworkUtil.h"

#include <curl/curl.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "KXPelorin/Utils/Tools/PLHttpLoop.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Dispatch.h"
#include "Platform/Settings.h"

namespace {

// Serves both as the connect time-out and as the idle limit of a transfer.
constexpr std::chrono::milliseconds kDefaultIdleTimeout{10000};
constexpr std::int64_t kDefaultMaxReplyBytes = 8 * 1024 * 1024;

// Atomic because prepare() reads it on whatever thread calls get or post, while
// setIdleTimeoutForTesting may write it.
std::atomic<std::int64_t> idleTimeoutMs{kDefaultIdleTimeout.count()};

void initialiseCurlOnce() {
    static std::once_flag once;
    // Never cleaned up: requests may still be running while the process exits.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string escape(const std::string& text) {
    // Only unreserved characters stay as they are; a space becomes "%20".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // Writes the high nibble, then the low one: '/' (0x2F) becomes "%2F". Each byte of a
            // multi-byte UTF-8 character is escaped on its own.
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// to_chars without a format gives the shortest text that reads back as the same double: 0.1 gives
// "0.1", and very large values take exponent form such as "1e+20". Failure gives an empty string.
std::string decimal(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// Nested values flatten into bracketed keys, and the brackets are escaped with the key: {"a":
// {"b": [1, 2]}} gives "a%5Bb%5D%5B%5D=1&a%5Bb%5D%5B%5D=2". An empty dictionary or array adds
// nothing.
void appendComponents(std::string& out, const std::string& key, const platform::Value& value) {
    auto pair = [&](const std::string& text) {
        if (!out.empty()) out += '&';
        out += escape(key);
        out += '=';
        out += escape(text);
    };
    if (auto dict = value.get<platform::Dict>()) {
        for (const auto& [subKey, subValue] : *dict) appendComponents(out, key + "[" + subKey + "]", subValue);
    } else if (auto array = value.get<platform::Array>()) {
        for (const auto& item : *array) appendComponents(out, key + "[]", item);
    } else if (auto flag = value.get<bool>()) {
        pair(*flag ? "1" : "0");
    } else if (auto integer = value.get<std::int64_t>()) {
        pair(std::to_string(*integer));
    } else if (auto number = value.get<double>()) {
        pair(decimal(*number));
    } else if (auto text = value.get<std::string>()) {
        pair(*text);
    } else if (auto date = value.get<platform::Date>()) {
        // A date goes as its seconds since 1970 and data as its raw bytes; both are escaped like
        // text.
        pair(decimal(date->secondsSince1970));
    } else if (auto data = value.get<platform::Data>()) {
        pair(std::string(data->begin(), data->end()));
    } else {
        // A value of none of the kinds above still sends its key, with an empty value.
        pair({});
    }
}

platform::Error networkError(std::int64_t code, std::string message) {
    return platform::Error{PLNetworkUtil::kErrorDomain, code, std::move(message)};
}

// State shared by the write and progress callbacks with conclude(). writeBody sets tooLarge, and
// watchProgress sets idle and aborted. These flags record why a transfer was cut short, since
// libcurl then reports only a generic code. lastTotal starts at -1, so the first progress call
// always counts as activity.
struct Transfer {
    std::string body;
    std::size_t maxBytes = 0;
    bool tooLarge = false;
    bool idle = false;
    bool aborted = false;
    std::chrono::milliseconds idleLimit{};
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t lastTotal = -1;
};

std::size_t writeBody(char* bytes, std::size_t size, std::size_t count, void* userData) {
    auto* transfer = static_cast<Transfer*>(userData);
    std::size_t length = size * count;
    // The check comes before appending, so the body never exceeds maxBytes. For example, with 10
    // bytes of room left, a 16-byte chunk aborts the transfer. Returning less than length makes
    // libcurl end with a write error, which conclude() reports as the size error because tooLarge
    // is set.
    if (transfer->body.size() + length > transfer->maxBytes) {
        transfer->tooLarge = true;
        return 0;  // aborts the transfer
    }
    transfer->body.append(bytes, length);
    return length;
}

// Millisecond idle check beside libcurl's whole-second low-speed limit.
// Also where a transfer in flight gives up once Dispatch stops, so program exit never waits for
// a server that does not answer.
int watchProgress(void* userData, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
    auto* transfer = static_cast<Transfer*>(userData);
    if (platform::dispatch::isShuttingDown()) {
        transfer->aborted = true;
        return 1;
    }
    auto now = std::chrono::steady_clock::now();
    // The sum of the four counters serves as a change detector: bytes moved either way change it
    // and restart the idle clock.
    curl_off_t moved = downTotal + downNow + upTotal + upNow;
    if (moved != transfer->lastTotal) {
        transfer->lastTotal = moved;
        transfer->lastActivity = now;
        return 0;
    }
    // With a 10000 ms limit, a transfer whose counters have not changed for 10 s is ended. The
    // nonzero return makes libcurl finish with CURLE_ABORTED_BY_CALLBACK, which conclude() reports
    // as a time-out through idle.
    if (now - transfer->lastActivity >= transfer->idleLimit) {
        transfer->idle = true;
        return 1;
    }
    return 0;
}

// Any other status with no body becomes an error whose code is that status.
bool acceptsEmptyBody(long status) { return status == 200 || status == 204 || status == 205; }

// The address part a log line may show: scheme and host, never the path or query.
std::string originOf(const std::string& url) {
    // An address that does not parse logs as "(invalid)". A missing scheme or host leaves that
    // part empty, because its pointer stays null and curl_free accepts null.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "(invalid)";
    char* scheme = nullptr;
    char* host = nullptr;
    std::string origin;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) origin += scheme;
    origin += "://";
    if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) origin += host;
    curl_free(scheme);
    curl_free(host);
    return origin;
}

// Checks the address before any lookup; an address we do not accept fails here.
std::optional<platform::Error> validate(const std::string& url) {
    // Only the scheme is checked here; CURLOPT_PROTOCOLS_STR in prepare() also limits the transfer
    // itself to http and https.
    if (url.empty()) return networkError(CURLE_URL_MALFORMAT, "No address given.");
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return networkError(CURLE_URL_MALFORMAT, "The address is not valid.");
    char* scheme = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return networkError(CURLE_URL_MALFORMAT, "The address is not valid.");
    std::string text = scheme;
    curl_free(scheme);
    if (text != "http" && text != "https")
        return networkError(CURLE_UNSUPPORTED_PROTOCOL, "Only http and https addresses are allowed.");
    return std::nullopt;
}

// "h/p#f" with "a=1" gives "h/p?a=1#f", and "h/p?x=2" gives "h/p?x=2&a=1". An address already
// ending in ? or & gets the query appended as it is. The fragment is always kept after the query.
std::string withQuery(const std::string& url, const std::string& query) {
    if (query.empty()) return url;
    auto fragment = url.find('#');
    std::string base = url.substr(0, fragment);
    std::string tail = fragment == std::string::npos ? std::string() : url.substr(fragment);
    char separator = base.find('?') == std::string::npos ? '?' : '&';
    if (!base.empty() && (base.back() == '?' || base.back() == '&')) return base + query + tail;
    return base + separator + query + tail;
}

// One request from its setup to its result; it owns everything libcurl reads while it runs.
struct Request {
    std::string url;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy{nullptr, curl_easy_cleanup};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers{nullptr, curl_slist_free_all};
    // libcurl is given this member's address as callback data, so the Request must stay in its
    // shared_ptr until the loop reports the transfer's end.
    Transfer transfer;
    // The POST body is passed with CURLOPT_POSTFIELDS, which libcurl reads from this string
    // without copying, so the string must outlive the transfer.
    std::string encoded;
    std::string target;
    std::string caFile;
    PLNetworkUtil::Completion completion;
};

// Sets the transfer up; an error when no transfer can start.
std::optional<platform::Error> prepare(Request& request, bool isPost, const PLNetworkUtil::Parameters& parameters) {
    initialiseCurlOnce();
    const std::string& url = request.url;
    if (auto invalid = validate(url)) {
        PLLog::error("HTTP request not sent: " + invalid->message);
        return invalid;
    }
    request.easy.reset(curl_easy_init());
    if (!request.easy) return networkError(CURLE_FAILED_INIT, "The HTTP client could not start.");
    CURL* h = request.easy.get();

    Transfer& transfer = request.transfer;
    // Both limits are read once per request, so a later change affects only new requests.
    transfer.maxBytes = PLNetworkUtil::maxReplyBytes();
    transfer.idleLimit = std::chrono::milliseconds(idleTimeoutMs.load());

    request.encoded = parameters ? PLNetworkUtil::encodeParameters(*parameters) : std::string();
    // GET parameters go into the address; POST keeps the address unchanged and sends the
    // parameters as the body.
    request.target = isPost ? url : withQuery(url, request.encoded);
    request.caFile = platform::Settings::string("CA_FILE");

    curl_easy_setopt(h, CURLOPT_URL, request.target.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed: a 3xx comes back as its status, and a 3xx with an empty body
    // becomes an error carrying that status.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, as it runs on the loop's thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) {
        // Only the configured bundle is trusted.
        curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
        // Clearing CAPATH stops libcurl from also consulting its default certificate directory.
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    // An empty string accepts every encoding libcurl supports and decodes the body, so writeBody
    // and its size limit see decoded bytes.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, "KXPelorin");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transfer.idleLimit.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl's low-speed time is in whole seconds, rounded up here: 10000 ms gives 10, 1500 ms
    // gives 2, and 1 ms gives the minimum of 1.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<std::int64_t>(1, (transfer.idleLimit.count() + 999) / 1000)));
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watchProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // A declared length above the limit fails early with CURLE_FILESIZE_EXCEEDED; writeBody
    // catches bodies that declare no length.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.maxBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    if (isPost) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.encoded.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.encoded.c_str());
        curl_slist* list = nullptr;
        // The Content-Type header is sent only when parameters are given. The empty "Expect:"
        // header removes the 100-continue header libcurl may add to POSTs, so the body goes
        // without waiting for the server.
        if (parameters) list = curl_slist_append(list, "Content-Type: application/x-www-form-urlencoded; charset=utf-8");
        list = curl_slist_append(list, "Expect:");
        request.headers.reset(list);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, request.headers.get());
    }
    return std::nullopt;
}

// The result of a transfer that ended with `code`.
platform::Result<platform::Dict> conclude(Request& request, CURLcode code) {
    const std::string& url = request.url;
    Transfer& transfer = request.transfer;
    // The flags are tested first and in this order because each of them ends the transfer with a
    // generic code; without the flags that code would be reported as it is. Shutdown wins over
    // size, and size wins over idleness.
    if (transfer.aborted) {
        PLLog::info("HTTP request to " + originOf(url) + " cancelled: the program is ending");
        return networkError(CURLE_ABORTED_BY_CALLBACK, "The request was cancelled.");
    }
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        PLLog::error("HTTP reply from " + originOf(url) + " exceeds " + std::to_string(transfer.maxBytes) + " bytes");
        return networkError(CURLE_FILESIZE_EXCEEDED,
                            "The reply is larger than " + std::to_string(transfer.maxBytes) + " bytes.");
    }
    // An idle abort arrives as CURLE_ABORTED_BY_CALLBACK, while CURLE_OPERATION_TIMEDOUT comes
    // from the connect time-out or the low-speed limit.
    if (transfer.idle || code == CURLE_OPERATION_TIMEDOUT) {
        PLLog::error("HTTP request to " + originOf(url) + " timed out");
        return networkError(CURLE_OPERATION_TIMEDOUT, "The request timed out.");
    }
    if (code != CURLE_OK) {
        PLLog::error("HTTP request to " + originOf(url) + " failed: " + curl_easy_strerror(code));
        return networkError(code, curl_easy_strerror(code));
    }
    long status = 0;
    curl_easy_getinfo(request.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // A non-empty body is returned under any status, 4xx and 5xx included, so callers must read
    // "status".
    if (transfer.body.empty() && !acceptsEmptyBody(status)) {
        PLLog::error("HTTP request to " + originOf(url) + " got an empty reply with status " + std::to_string(status));
        return networkError(status, "The reply is empty (status " + std::to_string(status) + ").");
    }
    return platform::Dict{{"data", platform::Data(transfer.body.begin(), transfer.body.end())},
                          {"status", static_cast<std::int64_t>(status)}};
}

// On a global queue; once the program is ending, where it is (the queues run nothing any more).
void deliver(PLNetworkUtil::Completion completion, platform::Result<platform::Dict> result) {
    // Without a completion the result is dropped.
    if (!completion) return;
    if (platform::dispatch::isShuttingDown()) {
        completion(std::move(result));
        return;
    }
    auto shared = std::make_shared<platform::Result<platform::Dict>>(std::move(result));
    platform::dispatch::globalQueue()->async(
        [completion = std::move(completion), shared]() mutable { completion(std::move(*shared)); });
}

// The transfer runs on the HTTP loop, never on the work pool: a slow server holds no scan back.
void request(std::string url, bool isPost, PLNetworkUtil::Parameters parameters, PLNetworkUtil::Completion completion) {
    auto request = std::make_shared<Request>();
    request->url = std::move(url);
    request->completion = std::move(completion);
    // A failure before the transfer takes the same path, so the completion still runs once, and on
    // a global queue unless Dispatch is shutting down.
    if (auto failed = prepare(*request, isPost, parameters)) {
        deliver(std::move(request->completion), *failed);
        return;
    }
    CURL* easy = request->easy.get();
    // The lambda's copy of the shared_ptr keeps the Request alive, and with it the easy handle and
    // its buffers, until the loop reports the code.
    PLHttpLoop::shared().add(easy, [request](int code) {
        // The loop itself aborts running transfers at shutdown without watchProgress seeing it.
        // Marking the transfer aborted makes conclude() report a cancellation, and not an idle or
        // generic failure.
        if (code == CURLE_ABORTED_BY_CALLBACK && platform::dispatch::isShuttingDown()) request->transfer.aborted = true;
        auto result = conclude(*request, static_cast<CURLcode>(code));
        deliver(std::move(request->completion), std::move(result));
    });
}

}  // namespace

void PLNetworkUtil::get(const std::string& url, const Parameters& parameters, Completion completion) {
    request(url, false, parameters, std::move(completion));
}

void PLNetworkUtil::post(const std::string& url, const Parameters& parameters, Completion completion) {
    request(url, true, parameters, std::move(completion));
}

std::size_t PLNetworkUtil::maxReplyBytes() {
    std::int64_t maxBytes = platform::Settings::integer("MAX_REPLY_BYTES", kDefaultMaxReplyBytes);
    // Zero or negative settings fall back to 8 MiB.
    return static_cast<std::size_t>(maxBytes > 0 ? maxBytes : kDefaultMaxReplyBytes);
}

std::string PLNetworkUtil::encodeParameters(const platform::Dict& parameters) {
    std::string out;
    for (const auto& [key, value] : parameters) appendComponents(out, key, value);
    return out;
}

void PLNetworkUtil::setIdleTimeoutForTesting(std::chrono::milliseconds timeout) {
    // Zero or negative values restore the 10-second default.
    idleTimeoutMs = timeout.count() > 0 ? timeout.count() : kDefaultIdleTimeout.count();
}
