/*
 * Runs PLNetworkUtil's get and post against a local test server, with or without TLS, and checks
 * what each completion receives. On success that is the body under "data" and the status under
 * "status"; on failure it is an error in PLNetworkUtil::kErrorDomain with a numeric code. Outcome
 * records every completion under a mutex and lets the test thread block until the first one
 * arrives. settleGlobalQueue then sends one more request, so a late second completion has time to
 * show up in calls(). The tests cover statuses, redirects, time-outs, refused and closed
 * connections, bad addresses, the reply-size limit, parameter encoding, certificate trust,
 * threads, and aborting transfers when Dispatch stops.
 */
#include "KXPelorin/Utils/Tools/PLNetworkUtil.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Subprocess.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"
#include "support/TlsTestServer.h"

using kxptest::TlsTestServer;

namespace {

// Collects the completions of one request.
class Outcome {
public:
    // The callback captures this, so the Outcome must outlive its request. Each call is counted,
    // but only the first result is kept, so a second call cannot change what wait() has already
    // returned.
    PLNetworkUtil::Completion completion() {
        return [this](platform::Result<platform::Dict> result) {
            std::lock_guard lock(mutex_);
            ++calls_;
            // onMainThread_ and thread_ describe the most recent call, not the first one.
            onMainThread_ = platform::dispatch::isMainThread();
            thread_ = std::this_thread::get_id();
            if (!result_) result_.emplace(std::move(result));
            changed_.notify_all();
        };
    }
    // The real limit only ends a stuck test; it is no timing assertion.
    const platform::Result<platform::Dict>& wait() {
        std::unique_lock lock(mutex_);
        // The predicate reads calls_, so a completion that ran before wait() started is not
        // missed. The 60 seconds pass through kxptest::scaled.
        bool arrived = changed_.wait_for(lock, kxptest::scaled(std::chrono::seconds(60)), [&] { return calls_ > 0; });
        if (!arrived) ADD_FAILURE() << "no completion";
        // On timeout a failing result is still returned, so callers can call ok() and error() as
        // usual. It is static and shared by every Outcome, which keeps the returned reference
        // valid.
        static platform::Result<platform::Dict> none(platform::Error{"test", -1, "no completion"});
        // result_ is set only once, so this reference stays valid for as long as the Outcome
        // lives.
        return result_ ? *result_ : none;
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool ranOnMainThread() const { return onMainThread_; }
    std::thread::id thread() const { return thread_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    // It starts true so that a completion that never ran cannot pass as one that ran off the main
    // thread.
    bool onMainThread_ = true;
    std::thread::id thread_;
    std::optional<platform::Result<platform::Dict>> result_;
};

// Turns a result into text that EXPECT_EQ can compare and print. A failure becomes its description
// and a missing Data becomes "(no data)", so a wrong case shows up in the message instead of
// crashing.
std::string bodyOf(const platform::Result<platform::Dict>& result) {
    if (!result.ok()) return "(failed: " + result.error().description() + ")";
    auto data = result.value().at("data").get<platform::Data>();
    return data ? std::string(data->begin(), data->end()) : "(no data)";
}

// A port on 127.0.0.1 with nobody listening.
int closedPort() {
    // Binding to port 0 on loopback lets the kernel pick a free port, and getsockname reads it
    // back. The socket is closed without ever listening, so a connection to that port is refused.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    // sin_port is in network byte order, hence ntohs.
    return ntohs(address.sin_port);
}

// Waits until every block queued on the global queue before this call has had a chance to run.
void settleGlobalQueue() {
    Outcome done;
    // An empty address fails without any network contact, so this completion arrives as soon as
    // the queue reaches it.
    PLNetworkUtil::get("", std::nullopt, done.completion());
    done.wait();
}

class PLNetworkUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        TlsTestServer::bypassProxies();
        server.trustCertificate();
    }
    // Resets the idle time-out after every test, so a value set by one test does not carry into
    // the next.
    void TearDown() override { PLNetworkUtil::setIdleTimeoutForTesting(std::chrono::milliseconds(0)); }

    TlsTestServer server;
};

// A 204 reply with no body still succeeds. The status is stored as an int64 Value.
TEST_F(PLNetworkUtilTest, GetWith204AndEmptyBodySucceedsWithEmptyData) {
    server.onGet("/ping", [](const TlsTestServer::Request&) { return TlsTestServer::Reply{204, {}}; });
    server.start();
    Outcome outcome;
    PLNetworkUtil::get(server.url("/ping"), std::nullopt, outcome.completion());
    const auto& result = outcome.wait();
    ASSERT_TRUE(result.ok()) << result.error().description();
    // Exactly two entries, so nothing else is added to the result.
    ASSERT_EQ(result.value().size(), 2u) << "the body and the status";
    const auto* data = result.value().at("data").get<platform::Data>();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->empty());
    EXPECT_EQ(result.value().at("status"), platform::Value(std::int64_t{204}));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
}

// An empty body counts as success only for 200, 204 and 205. Any other status becomes the error
// code itself; for example, 404 with no body fails with code 404 in kErrorDomain.
TEST_F(PLNetworkUtilTest, EmptyBodySucceedsOnlyUnder200204And205) {
    struct Case {
        int status;
        bool succeeds;
    };
    const Case cases[] = {{200, true}, {204, true}, {205, true}, {201, false}, {404, false}, {500, false}, {302, false}};
    // Every route is registered before start().
    for (const auto& c : cases) {
        server.onGet("/s" + std::to_string(c.status),
                     [c](const TlsTestServer::Request&) { return TlsTestServer::Reply{c.status, {}}; });
    }
    server.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Outcome outcome;
        PLNetworkUtil::get(server.url("/s" + std::to_string(c.status)), std::nullopt, outcome.completion());
        const auto& result = outcome.wait();
        EXPECT_EQ(result.ok(), c.succeeds);
        if (!result.ok()) {
            EXPECT_EQ(result.error().domain, PLNetworkUtil::kErrorDomain);
            EXPECT_EQ(result.error().code, c.status);
        }
    }
}

// Unlike the test above, a non-empty body makes even 500 and 404 succeed. The status stays under
// "status" so that callers can check it.
TEST_F(PLNetworkUtilTest, AnyStatusWithABodySucceedsWithThatBody) {
    server.onPost("/config", [](const TlsTestServer::Request&) { return TlsTestServer::Reply{500, "server trouble"}; });
    server.onGet("/missing", [](const TlsTestServer::Request&) { return TlsTestServer::Reply{404, "not here"}; });
    server.start();
    Outcome post;
    PLNetworkUtil::post(server.url("/config"), platform::Dict{{"a", "b"}}, post.completion());
    EXPECT_EQ(bodyOf(post.wait()), "server trouble");
    Outcome get;
    PLNetworkUtil::get(server.url("/missing"), std::nullopt, get.completion());
    const auto& reply = get.wait();
    EXPECT_EQ(bodyOf(reply), "not here");
    ASSERT_TRUE(reply.ok());
    const auto* status = reply.value().at("status").get<std::int64_t>();
    ASSERT_NE(status, nullptr) << "callers that need a success status can tell an error page apart";
    EXPECT_EQ(*status, 404);
}

// The 302 reply points at a live route. Only one request is logged, and it is for /old, so the
// client did not follow the redirect; it got the 302's own body.
TEST_F(PLNetworkUtilTest, RedirectIsNotFollowed) {
    server.onGet("/old", [this](const TlsTestServer::Request&) {
        TlsTestServer::Reply reply{302, "moved"};
        reply.headers["Location"] = server.url("/new");
        return reply;
    });
    server.onGet("/new", [](const TlsTestServer::Request&) { return TlsTestServer::Reply{200, "new"}; });
    server.start();
    Outcome outcome;
    PLNetworkUtil::get(server.url("/old"), std::nullopt, outcome.completion());
    EXPECT_EQ(bodyOf(outcome.wait()), "moved");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/old");
}

TEST_F(PLNetworkUtilTest, SilentServerTimesOutOnceWithoutRetry) {
    // Long enough for the handshake to reach the server first, also in the slow passes.
    PLNetworkUtil::setIdleTimeoutForTesting(kxptest::scaled(std::chrono::seconds(1)));
    // The server never answers and the idle time-out is short, so the request must fail once with
    // code 28. Stopping the server and settling the queue before counting lets any retry or second
    // completion show up.
    server.setMode(TlsTestServer::Mode::neverAnswer);
    server.start();
    Outcome outcome;
    PLNetworkUtil::get(server.url("/slow"), platform::Dict{{"k", "v"}}, outcome.completion());
    const auto& result = outcome.wait();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain, PLNetworkUtil::kErrorDomain);
    EXPECT_EQ(result.error().code, 28);
    server.stop();
    settleGlobalQueue();
    EXPECT_EQ(outcome.calls(), 1);
    // One request reached the server, so nothing was retried.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The port from closedPort refuses the connection, and the completion still runs exactly once.
TEST_F(PLNetworkUtilTest, RefusedConnectionFailsOnce) {
    Outcome outcome;
    PLNetworkUtil::get("https://127.0.0.1:" + std::to_string(closedPort()) + "/x", std::nullopt, outcome.completion());
    const auto& result = outcome.wait();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, 7);  // could not connect
    settleGlobalQueue();
    EXPECT_EQ(outcome.calls(), 1);
}

// Built with false, like the plain server in PlainHttpWorks. The same server answers both the http
// and the https attempt, and each must fail with a single completion.
TEST_F(PLNetworkUtilTest, ConnectionClosedWithoutAnswerFailsOnce) {
    TlsTestServer closer(false);
    closer.setMode(TlsTestServer::Mode::closeWithoutAnswer);
    closer.start();
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls);
        std::string url = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(closer.port()) + "/";
        Outcome outcome;
        PLNetworkUtil::post(url, std::nullopt, outcome.completion());
        EXPECT_FALSE(outcome.wait().ok());
        settleGlobalQueue();
        EXPECT_EQ(outcome.calls(), 1);
    }
}

// Malformed addresses are expected to fail with code 3, and the ftp and file schemes with code 1,
// for both get and post. The ftp URL names the live server's port, so the empty request log at the
// end shows it was never contacted.
TEST_F(PLNetworkUtilTest, UnusableAddressFailsOnceWithoutContact) {
    server.start();
    struct Case {
        std::string url;
        std::int64_t code;
    };
    const Case cases[] = {
        {"", 3},
        {"not an address", 3},
        {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/", 1},
        {"file:///etc/passwd", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        for (bool post : {false, true}) {
            Outcome outcome;
            if (post)
                PLNetworkUtil::post(c.url, std::nullopt, outcome.completion());
            else
                PLNetworkUtil::get(c.url, std::nullopt, outcome.completion());
            const auto& result = outcome.wait();
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().domain, PLNetworkUtil::kErrorDomain);
            EXPECT_EQ(result.error().code, c.code);
            settleGlobalQueue();
            EXPECT_EQ(outcome.calls(), 1);
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

// Each case sets or unsets KXP_SETTING_MAX_REPLY_BYTES before calling maxReplyBytes. A positive
// number is used as given. Unset, zero, negative or non-numeric text all fall back to 8u << 20,
// which is 8,388,608 bytes.
TEST(PLNetworkUtil, ReplyLimitIsTheSettingWhenPositiveElseEightMebibytes) {
    const std::pair<const char*, std::size_t> cases[] = {
        {nullptr, 8u << 20}, {"1000", 1000}, {"0", 8u << 20}, {"-5", 8u << 20}, {"many", 8u << 20},
    };
    for (const auto& [text, expected] : cases) {
        // Overwrite is 1, so each case replaces the previous value.
        if (text) ::setenv("KXP_SETTING_MAX_REPLY_BYTES", text, 1);
        else ::unsetenv("KXP_SETTING_MAX_REPLY_BYTES");
        EXPECT_EQ(PLNetworkUtil::maxReplyBytes(), expected) << (text ? text : "unset");
    }
}

// With the limit at 1000, exactly 1000 bytes pass and 1001 fail. A chunked reply carries no
// Content-Length, so the limit must also hold while the data streams in: 20000 chunked bytes fail
// with code 63.
TEST_F(PLNetworkUtilTest, ReplyOverTheSizeLimitFails) {
    ::setenv("KXP_SETTING_MAX_REPLY_BYTES", "1000", 1);
    server.onGet("/fits", TlsTestServer::bytes(1000));
    server.onGet("/big", TlsTestServer::bytes(1001));
    server.onGet("/chunked-fits", [](const TlsTestServer::Request&) {
        TlsTestServer::Reply reply{200, std::string(1000, 'y')};
        reply.chunked = true;
        return reply;
    });
    server.onGet("/chunked-big", [](const TlsTestServer::Request&) {
        TlsTestServer::Reply reply{200, std::string(20000, 'y')};
        reply.chunked = true;
        return reply;
    });
    server.start();
    struct Case {
        std::string path;
        bool succeeds;
    };
    for (const Case& c : {Case{"/fits", true}, Case{"/big", false}, Case{"/chunked-fits", true},
                          Case{"/chunked-big", false}}) {
        SCOPED_TRACE(c.path);
        Outcome outcome;
        PLNetworkUtil::get(server.url(c.path), std::nullopt, outcome.completion());
        const auto& result = outcome.wait();
        ASSERT_EQ(result.ok(), c.succeeds);
        if (c.succeeds)
            EXPECT_EQ(bodyOf(result).size(), 1000u);
        else
            EXPECT_EQ(result.error().code, 63);
    }
}

// The parameters include a space and reserved characters, non-ASCII text, integers, a double, both
// booleans and a negative number.
const platform::Dict kParameters{
    {"text", "a b&c=d/e"}, {"name", "中文"}, {"n", 42}, {"x", 1.5}, {"flag", true}, {"off", false}, {"neg", -7}};
// The keys come out sorted: flag, n, name, neg, off, text, x. A space becomes %20, and &, = and /
// are percent-encoded. The UTF-8 bytes of 中文 become %E4%B8%AD%E6%96%87, true and false become 1
// and 0, and 1.5 is kept as written.
const std::string kEncoded = "flag=1&n=42&name=%E4%B8%AD%E6%96%87&neg=-7&off=0&text=a%20b%26c%3Dd%2Fe&x=1.5";

// An empty dict encodes to "". The unreserved characters ~-._ pass unchanged, and an empty value
// still gives "e=". An array repeats its key with an encoded [] suffix, once per element.
TEST_F(PLNetworkUtilTest, EncodesParametersInKeyOrder) {
    EXPECT_EQ(PLNetworkUtil::encodeParameters(kParameters), kEncoded);
    EXPECT_EQ(PLNetworkUtil::encodeParameters({}), "");
    EXPECT_EQ(PLNetworkUtil::encodeParameters({{"a b", "~-._"}, {"e", ""}}), "a%20b=~-._&e=");
    EXPECT_EQ(PLNetworkUtil::encodeParameters({{"list", platform::Array{1, "two"}}}), "list%5B%5D=1&list%5B%5D=two");
}

// The encoded parameters become the query, or are appended with & when the URL already has one.
// With no parameters the query stays empty.
TEST_F(PLNetworkUtilTest, GetPutsParametersIntoTheQuery) {
    server.onGet("/track", [](const TlsTestServer::Request&) { return TlsTestServer::Reply{200, "ok"}; });
    server.start();
    struct Case {
        std::string url;
        std::string query;
    };
    for (const Case& c : {Case{server.url("/track"), kEncoded}, Case{server.url("/track?v=1"), "v=1&" + kEncoded}}) {
        Outcome outcome;
        PLNetworkUtil::get(c.url, kParameters, outcome.completion());
        EXPECT_EQ(bodyOf(outcome.wait()), "ok");
    }
    Outcome plain;
    PLNetworkUtil::get(server.url("/track"), std::nullopt, plain.completion());
    EXPECT_EQ(bodyOf(plain.wait()), "ok");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].query, kEncoded);
    EXPECT_EQ(requests[1].query, "v=1&" + kEncoded);
    EXPECT_EQ(requests[2].query, "");
    // A GET carries parameters in the query only, never in the body.
    EXPECT_EQ(requests[0].body, "");
}

// The server echoes the body, so the reply and the logged request must both equal kEncoded. The
// query stays empty.
TEST_F(PLNetworkUtilTest, PostPutsParametersIntoAFormBody) {
    server.onPost("/config", [](const TlsTestServer::Request& r) { return TlsTestServer::Reply{200, r.body}; });
    server.start();
    Outcome outcome;
    PLNetworkUtil::post(server.url("/config"), kParameters, outcome.completion());
    EXPECT_EQ(bodyOf(outcome.wait()), kEncoded);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[0].body, kEncoded);
    // rfind(..., 0) == 0 tests only the prefix, so a charset suffix on the content type is
    // allowed.
    EXPECT_EQ(requests[0].header("Content-Type").rfind("application/x-www-form-urlencoded", 0), 0u);
}

// Once only the "other" certificate is trusted, the handshake fails with code 60 before any HTTP
// request is logged. Trusting the server again makes the same URL work, so the change applies to
// the next request.
TEST_F(PLNetworkUtilTest, CertificateOutsideTheCaFileIsRefused) {
    server.onGet("/x", [](const TlsTestServer::Request&) { return TlsTestServer::Reply{200, "secret"}; });
    server.start();
    auto other = kxptest::TestCertificate::make(kxptest::TestEnvironment::current().tmp() / "other", "other");
    other.trust();
    Outcome refused;
    PLNetworkUtil::get(server.url("/x"), std::nullopt, refused.completion());
    const auto& result = refused.wait();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, 60);  // peer certificate not verified
    EXPECT_TRUE(server.requests().empty());

    server.trustCertificate();
    Outcome trusted;
    PLNetworkUtil::get(server.url("/x"), std::nullopt, trusted.completion());
    EXPECT_EQ(bodyOf(trusted.wait()), "secret");
}

TEST_F(PLNetworkUtilTest, PlainHttpWorks) {
    TlsTestServer plain(false);
    plain.onGet("/p", [](const TlsTestServer::Request&) { return TlsTestServer::Reply{200, "plain"}; });
    plain.start();
    Outcome outcome;
    PLNetworkUtil::get(plain.url("/p"), std::nullopt, outcome.completion());
    EXPECT_EQ(bodyOf(outcome.wait()), "plain");
}

// Checked for a served request and for an empty URL that fails at once. Even the immediate-failure
// path must run the completion on another thread, not inline on the caller.
TEST_F(PLNetworkUtilTest, CompletionRunsOffTheMainThread) {
    ASSERT_TRUE(platform::dispatch::isMainThread());
    server.onGet("/x", [](const TlsTestServer::Request&) { return TlsTestServer::Reply{200, "x"}; });
    server.start();
    for (std::string url : {server.url("/x"), std::string()}) {
        Outcome outcome;
        PLNetworkUtil::get(url, std::nullopt, outcome.completion());
        outcome.wait();
        EXPECT_FALSE(outcome.ranOnMainThread());
        EXPECT_NE(outcome.thread(), std::this_thread::get_id());
    }
}

// Eight threads send at once: even i uses GET and odd i uses POST, each with parameter i. The
// server echoes the query or the body, so outcome 3, for example, must receive "i=3" from its
// POST, exactly once.
TEST_F(PLNetworkUtilTest, ConcurrentRequestsEachCompleteOnce) {
    server.onGet("/echo", [](const TlsTestServer::Request& r) { return TlsTestServer::Reply{200, r.query}; });
    server.onPost("/echo", [](const TlsTestServer::Request& r) { return TlsTestServer::Reply{200, r.body}; });
    server.start();
    constexpr int kCount = 8;
    // The vector is sized once and never grows, so the this pointers captured by the completions
    // stay valid.
    std::vector<Outcome> outcomes(kCount);
    std::vector<std::thread> senders;
    for (int i = 0; i < kCount; ++i) {
        senders.emplace_back([&, i] {
            platform::Dict parameters{{"i", i}};
            if (i % 2)
                PLNetworkUtil::post(server.url("/echo"), parameters, outcomes[i].completion());
            else
                PLNetworkUtil::get(server.url("/echo"), parameters, outcomes[i].completion());
        });
    }
    // After the joins every request has been issued, so waiting cannot race with a sender still
    // running.
    for (auto& sender : senders) sender.join();
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(bodyOf(outcomes[i].wait()), "i=" + std::to_string(i));
    settleGlobalQueue();
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(outcomes[i].calls(), 1) << i;
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kCount));
}

// Requests run on their own loop, not on the work pool: more stalled requests than the pool has
// threads still leave it free for a scan's block.
TEST_F(PLNetworkUtilTest, StalledRequestsHoldNoWorkerOfThePool) {
    server.setMode(TlsTestServer::Mode::neverAnswer);
    server.start();
    // 120 seconds keeps all 80 requests stalled for the whole check.
    PLNetworkUtil::setIdleTimeoutForTesting(std::chrono::seconds(120));
    constexpr int kStalled = 80;  // beyond the pool's 64 threads
    std::vector<Outcome> outcomes(kStalled);
    for (auto& outcome : outcomes) PLNetworkUtil::get(server.url("/held"), std::nullopt, outcome.completion());
    // At least one request has reached the server before the pool is probed.
    ASSERT_TRUE(server.waitForRequests(1));

    std::promise<void> ran;
    auto future = ran.get_future();
    platform::dispatch::globalQueue()->async([&ran] { ran.set_value(); });
    // The real limit only fails the test: a block behind the requests would wait for their time-out.
    EXPECT_EQ(future.wait_for(kxptest::scaled(std::chrono::seconds(30))), std::future_status::ready);
    // Stopping the server lets the stalled requests end. Waiting on each one keeps every Outcome
    // alive until its completion has run.
    server.stop();
    for (auto& outcome : outcomes) outcome.wait();
}

// Set in the environment of the re-launched child, so that each of the two tests below knows which
// side it runs on.
constexpr const char* kShutdownChild = "KXP_NETWORK_SHUTDOWN_CHILD";
constexpr auto kChildHangGuard = std::chrono::seconds(60);

// Stopping Dispatch ends this whole process's queues, so it runs in a child of its own: the test
// binary started again for the test below.
TEST(PLNetworkUtilShutdown, ChildStopsDispatchDuringATransfer) {
    if (!std::getenv(kShutdownChild)) GTEST_SKIP() << "runs only as the child of AbortsTransfersWhenDispatchStops";
    TlsTestServer server;
    server.setMode(TlsTestServer::Mode::neverAnswer);
    server.start();
    // There is no fixture here, so the certificate is trusted by hand before the request.
    server.trustCertificate();
    Outcome outcome;
    PLNetworkUtil::get(server.url("/held"), std::nullopt, outcome.completion());
    ASSERT_TRUE(server.waitForRequests(1));
    // Held past the first progress call libcurl makes on its own: from then on a silent server
    // gets one a second, which a stop must not wait for.
    const auto held = std::chrono::steady_clock::now();
    // Runs the main queue for 300 ms while the server holds the request.
    kxptest::MainQueue::runUntil([&] { return std::chrono::steady_clock::now() - held >= std::chrono::milliseconds(300); });
    const auto stopping = std::chrono::steady_clock::now();
    // The time around shutdown is the figure printed for the parent.
    platform::dispatch::shutdown();
    const auto stopped = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopping);
    // The pool joined the transfer's block, so its completion has run.
    ASSERT_EQ(outcome.calls(), 1);
    const auto& result = outcome.wait();
    ASSERT_FALSE(result.ok());
    // The parent parses these two lines: "completion: <domain> <code>" and "stopped in <ms> ms".
    std::printf("completion: %s %lld\n", result.error().domain.c_str(), static_cast<long long>(result.error().code));
    std::printf("stopped in %lld ms\n", static_cast<long long>(stopped.count()));
}

// Without the abort the transfer would end only by the 10-second idle time-out (code 28).
TEST(PLNetworkUtilShutdown, AbortsTransfersWhenDispatchStops) {
    if (std::getenv(kShutdownChild)) GTEST_SKIP() << "the child side runs only the test above";
    ::setenv(kShutdownChild, "1", 1);
    // A hang guard only: a child stuck in the stop is killed and the test fails, long before
    // ctest's own time-out.
    const auto deadline = platform::Clock::current().monotonic() + kxptest::scaled(kChildHangGuard);
    // Starts this same binary again through /proc/self/exe, filtered to the child test, with the
    // variable set so the child does not skip. The variable is unset afterwards so later tests in
    // this process see it absent.
    auto ran = platform::subprocess::run({std::filesystem::read_symlink("/proc/self/exe").string(),
                                          "--gtest_filter=PLNetworkUtilShutdown.ChildStopsDispatchDuringATransfer"},
                                         platform::subprocess::ErrorOutput::captured, deadline);
    ::unsetenv(kShutdownChild);
    ASSERT_TRUE(ran.ok()) << ran.error().description();
    EXPECT_EQ(ran->status, 0) << ran->output << ran->errorOutput;
    // Code 42 in kErrorDomain is the completion expected from the abort, as opposed to the
    // time-out's 28.
    EXPECT_NE(ran->output.find(std::string("completion: ") + PLNetworkUtil::kErrorDomain + " 42\n"), std::string::npos)
        << ran->output;
    // The code above tells the abort from the time-out; the time is only a hang guard, generous
    // for a loaded machine.
    const auto at = ran->output.find("stopped in ");
    ASSERT_NE(at, std::string::npos) << ran->output;
    // at + 11 skips the 11 characters of "stopped in ", and stoll then reads the leading digits.
    EXPECT_LE(std::stoll(ran->output.substr(at + 11)), kxptest::scaled(std::chrono::seconds(15)).count()) << ran->output;
}

}  // namespace
