/*
 * Tests the PLCloudConfig client. It signs a POST to the service address taken from environment
 * settings, posts it through an injected transport, reads the reply with PLCloudConfigReply,
 * stores the model by type, and calls the completion at most once. FakeTransport keeps every post
 * so a test can answer or fail it on its own thread. Completions records each call, including
 * whether it ran on the main thread. The later tests use the shared instance against a local TLS
 * server for the real network path, including the shipped defaults with no settings.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CloudReplyFixture.h"
#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfig.h"
#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Dispatch.h"
#include "support/FakeClock.h"
#include "support/FormFields.h"
#include "support/RealTimeWait.h"
#include "support/TlsTestServer.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using Type = PLCloudConfig::ConfigType;
using cloudtest::document;
using cloudtest::wrap;

// The tests check that this salt never appears in the URL, the form or the log.
constexpr const char* kSalt = "5f2b9c41d07e8a63b1f4c2d9e0a7b385";
// The address ends in "?", and the client appends the m, t and s query directly after it.
constexpr const char* kService = "https://127.0.0.1:9/client/query2?";
// These are the params for a main request at the fake clock's start. nonce and timestamp are both
// that second, slashes are escaped as "\/", and the keys appear in sorted order.
const std::string kMainParams =
    R"({"nonce":1767225600,"queries":[{"path":"\/QL\/Mac\/MainConfig","version":1}],"timestamp":1767225600})";

// Sets the address, service id and salt that the client reads; every test that sends calls this
// before its request.
void configure(const std::string& url = kService) {
    ::setenv("KXP_SETTING_CLOUD_URL", url.c_str(), 1);
    ::setenv("KXP_SETTING_CLOUD_SERVICE_ID", "kxpsvc", 1);
    ::setenv("KXP_SETTING_CLOUD_SALT", kSalt, 1);
}

// Keeps what the client posts; the test answers through the kept handler.
struct FakeTransport {
    // Holds one captured request with the kept reply handler, which the test calls later.
    struct Post {
        std::string url;
        PLNetworkUtil::Parameters form;
        PLNetworkUtil::Completion reply;
    };
    std::vector<Post> posts;

    // The closure captures this, so the FakeTransport must outlive every request made through it.
    PLCloudConfig::Transport transport() {
        return [this](const std::string& url, const PLNetworkUtil::Parameters& form, PLNetworkUtil::Completion reply) {
            posts.push_back({url, form, std::move(reply)});
        };
    }
    // Gives marker texts instead of throwing when the form or the key is missing, so such a case
    // shows up as a plain mismatch. at still throws for an index with no post.
    std::string field(std::size_t i, const std::string& key) const {
        if (!posts.at(i).form) return "(no form)";
        auto it = posts.at(i).form->find(key);
        return it == posts.at(i).form->end() ? std::string("(no field)") : it->second.toString();
    }
    // Calls the kept handler synchronously on the test thread, with the body as bytes under "data"
    // just as cloudtest::delivered builds it.
    void answer(std::size_t i, const std::string& body) {
        posts.at(i).reply(platform::Dict{{"data", cloudtest::bytes(body)}});
    }
    // Delivers an error instead of a dictionary, which takes the transport-failure path.
    void fail(std::size_t i) { posts.at(i).reply(platform::Error{"NSURLErrorDomain", -1004, "refused"}); }
};

// Records completions from any thread.
struct Completions {
    struct Call {
        Type type;
        bool success;
        std::optional<PLCloudConfig::Model> model;
        // Records the thread at the moment of the call, so the tests can tell a dispatch-queue
        // callback from a synchronous one.
        bool onMainThread;
    };
    // These are mutable so that the const waitFor and count can still lock and wait.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Call> calls;

    // Completions may arrive on a dispatch queue, so each call is pushed under the lock and every
    // waiter is woken.
    PLCloudConfig::Completion completion() {
        return [this](Type type, bool success, std::optional<PLCloudConfig::Model> model) {
            std::lock_guard lock(mutex);
            calls.push_back({type, success, std::move(model), platform::dispatch::isMainThread()});
            changed.notify_all();
        };
    }
    // The real limit only ends a stuck test.
    bool waitFor(std::size_t count) const {
        std::unique_lock lock(mutex);
        // The predicate form returns true as soon as the count is reached, and false only when the
        // scaled time runs out.
        return changed.wait_for(lock, kxptest::scaled(std::chrono::seconds(20)), [&] { return calls.size() >= count; });
    }
    std::size_t count() const {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

// Gives null both for no model and for the other alternative of the variant.
std::shared_ptr<const PLMainConfig> mainOf(const std::optional<PLCloudConfig::Model>& model) {
    if (!model) return nullptr;
    auto p = std::get_if<std::shared_ptr<const PLMainConfig>>(&*model);
    return p ? *p : nullptr;
}

std::shared_ptr<const PLUpdateConfig> updateOf(const std::optional<PLCloudConfig::Model>& model) {
    if (!model) return nullptr;
    auto p = std::get_if<std::shared_ptr<const PLUpdateConfig>>(&*model);
    return p ? *p : nullptr;
}

// Builds a wrapped main reply whose single popup has type 2 and day 7, with enable and the total
// interval set by the caller.
std::string mainReply(const std::string& enable, const std::string& totalPopInterval = "60") {
    return wrap(document("MainConfig",
                         cloudtest::mainSelf(R"({"enable":")" + enable + R"("})",
                                             R"({"total_popinterval":")" + totalPopInterval +
                                                 R"(","PopUps":[{"type":"2","enable":"1","day":"7"}]})")));
}

using kxptest::formFields;

}  // namespace

// The query m comes from the machine identifier provider, t is the fake clock's second, and s is
// the service id. The form has exactly three fields.
TEST(PLCloudConfig, SendsTheSignedRequestForTheClock) {
    configure();
    kxptest::FakeClock clock;
    FakeTransport fake;
    PLCloudConfig client(fake.transport(), [] { return std::string("a1b2c3d4"); });

    client.request();
    ASSERT_EQ(fake.posts.size(), 1u);
    EXPECT_EQ(fake.posts[0].url, "https://127.0.0.1:9/client/query2?m=a1b2c3d4&t=1767225600&s=kxpsvc");
    ASSERT_TRUE(fake.posts[0].form);
    EXPECT_EQ(fake.posts[0].form->size(), 3u);
    EXPECT_EQ(fake.field(0, "format"), "json");
    EXPECT_EQ(fake.field(0, "params"), kMainParams);
    // md5 of the params text followed by the salt.
    EXPECT_EQ(fake.field(0, "token"), "b2340d0650821891c32264c3a688a18e");
    // No form value may contain the salt, even though the token is derived from it.
    for (const auto& [key, value] : *fake.posts[0].form) EXPECT_EQ(value.toString().find(kSalt), std::string::npos);
    EXPECT_EQ(fake.posts[0].url.find(kSalt), std::string::npos);
}

TEST(PLCloudConfig, NonceIsTheAddressSecondAndTimestampASecondReading) {
    configure();
    // The clock starts 900 ms past a whole second, so the 200 ms added by the provider crosses
    // into the next second.
    kxptest::FakeClock clock(kxptest::FakeClock::WallTime(std::chrono::milliseconds(1'767'225'600'900)));
    FakeTransport fake;
    // The machine identifier is read between the two clock readings: a second boundary passes.
    PLCloudConfig client(fake.transport(), [&] {
        clock.advance(std::chrono::milliseconds(200));
        return std::string("a1b2c3d4");
    });

    // The nonce and the t query use the first reading (1767225600). The timestamp is read after
    // the provider runs and so gives 1767225601, and the token changes with it.
    client.request(Type::update);
    ASSERT_EQ(fake.posts.size(), 1u);
    EXPECT_EQ(fake.posts[0].url, "https://127.0.0.1:9/client/query2?m=a1b2c3d4&t=1767225600&s=kxpsvc");
    EXPECT_EQ(fake.field(0, "params"),
              R"({"nonce":1767225600,"queries":[{"path":"\/QL\/Mac\/Update","version":1}],"timestamp":1767225601})");
    EXPECT_EQ(fake.field(0, "token"), "46147c6b217fe2f7d2aff0dee7d7e12c");
}

// other has no path of its own and asks for the MainConfig path.
TEST(PLCloudConfig, EachTypeNamesItsPath) {
    configure();
    kxptest::FakeClock clock;
    FakeTransport fake;
    PLCloudConfig client(fake.transport(), [] { return std::string("m"); });
    client.request(Type::main);
    client.request(Type::update);
    client.request(Type::other);
    ASSERT_EQ(fake.posts.size(), 3u);
    EXPECT_NE(fake.field(0, "params").find(R"("path":"\/QL\/Mac\/MainConfig")"), std::string::npos);
    EXPECT_NE(fake.field(1, "params").find(R"("path":"\/QL\/Mac\/Update")"), std::string::npos);
    EXPECT_NE(fake.field(2, "params").find(R"("path":"\/QL\/Mac\/MainConfig")"), std::string::npos);
}

TEST(PLCloudConfig, APlainTextServiceAddressIsNeverAskedForAnUpdate) {
    for (const char* address : {"http://127.0.0.1:9/client/query2?", "HTTP://127.0.0.1:9/q?", "ftp://127.0.0.1/q?",
                                "127.0.0.1:9/q?", "https://"}) {
        SCOPED_TRACE(address);
        configure(address);
        kxptest::FakeClock clock;
        FakeTransport fake;
        Completions done;
        PLCloudConfig client(fake.transport(), [] { return std::string("m"); });
        // The refusal reports through the completion, possibly on another thread, so the test
        // waits instead of checking at once.
        client.request(Type::update, done.completion());
        ASSERT_TRUE(done.waitFor(1));
        EXPECT_FALSE(done.calls[0].success);
        EXPECT_TRUE(fake.posts.empty()) << "nothing leaves for the update";
        // What leads to no installation still goes.
        client.request(Type::main);
        EXPECT_EQ(fake.posts.size(), 1u);
    }
    EXPECT_NE(kxptest::mainLogText().find("update check refused: the update service address is not https"),
              std::string::npos);
    // The https scheme is matched without regard to case.
    for (const char* address : {"https://127.0.0.1:9/q?", "HTTPS://127.0.0.1:9/q?"})
        EXPECT_TRUE(PLCloudConfig::isHttpsAddress(address)) << address;
}

// When the provider returns an empty identifier, the m query carries the product code instead.
TEST(PLCloudConfig, EmptyMachineIdentifierSendsTheProductCode) {
    configure();
    kxptest::FakeClock clock;
    FakeTransport fake;
    PLCloudConfig client(fake.transport(), [] { return std::string(); });
    client.request();
    ASSERT_EQ(fake.posts.size(), 1u);
    EXPECT_EQ(fake.posts[0].url, "https://127.0.0.1:9/client/query2?m=mac_orbwell&t=1767225600&s=kxpsvc");
}

// Raw integers 0 to 2 map to main, update and other; any other value gives nullopt.
TEST(PLCloudConfig, ConfigTypeFromRawCoversZeroToTwo) {
    EXPECT_EQ(PLCloudConfig::configTypeFromRaw(0), Type::main);
    EXPECT_EQ(PLCloudConfig::configTypeFromRaw(1), Type::update);
    EXPECT_EQ(PLCloudConfig::configTypeFromRaw(2), Type::other);
    EXPECT_EQ(PLCloudConfig::configTypeFromRaw(3), std::nullopt);
    EXPECT_EQ(PLCloudConfig::configTypeFromRaw(-1), std::nullopt);
}

// There is no FakeClock here, since only the reply handling is checked. The completion runs inside
// answer on the calling thread, which is why count can be checked immediately.
TEST(PLCloudConfig, StoresTheModelAndHandsItToTheCompletion) {
    configure();
    FakeTransport fake;
    Completions done;
    PLCloudConfig client(fake.transport(), [] { return std::string("m"); });
    EXPECT_EQ(client.mainConfig(), nullptr);

    client.request(Type::main, done.completion());
    EXPECT_EQ(done.count(), 0u) << "nothing is reported before the reply";
    fake.answer(0, mainReply("1"));
    ASSERT_EQ(done.count(), 1u);
    EXPECT_EQ(done.calls[0].type, Type::main);
    EXPECT_TRUE(done.calls[0].success);
    auto model = mainOf(done.calls[0].model);
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->enable());
    EXPECT_EQ(model->totalPopInterval(), 60);
    ASSERT_EQ(model->popupArray().size(), 1u);
    EXPECT_EQ(model->popupArray()[0].day(), 7);
    // The stored model is the same shared object that the completion received, not a copy.
    EXPECT_EQ(client.mainConfig(), model);
    EXPECT_EQ(client.configMap().size(), 1u);

    // An update reply adds a second entry to configMap and leaves the stored main model in place.
    client.request(Type::update, done.completion());
    fake.answer(1, wrap(document("Update", R"({"attributes":{"version":"4.2","downloadmd5":""}})")));
    ASSERT_EQ(done.count(), 2u);
    EXPECT_TRUE(done.calls[1].success);
    auto update = updateOf(done.calls[1].model);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->version(), "4.2");
    // This version has an empty md5 and no download address, and it is not installable.
    EXPECT_FALSE(update->isInstallable());
    EXPECT_EQ(client.configMap().size(), 2u);
    EXPECT_EQ(client.mainConfig(), model);
}

TEST(PLCloudConfig, FailedRepliesKeepTheEarlierModel) {
    configure();
    FakeTransport fake;
    Completions done;
    PLCloudConfig client(fake.transport(), [] { return std::string("m"); });
    client.request(Type::main, done.completion());
    fake.answer(0, mainReply("1"));
    auto first = client.mainConfig();
    ASSERT_TRUE(first);

    // The bad bodies are empty, not Base64, not JSON, a JSON list, and a Mac object without
    // MainConfig; each one fails at a different step.
    const std::string bad[] = {"", "%%%%", wrap("not json"), wrap("[]"), wrap(R"({"data":{"QL":{"Mac":{}}}})")};
    for (std::size_t i = 0; i < std::size(bad); ++i) {
        client.request(Type::main, done.completion());
        // Post 0 was the good reply, so bad reply i answers post i + 1.
        fake.answer(i + 1, bad[i]);
    }
    client.request(Type::main, done.completion());
    fake.fail(std::size(bad) + 1);

    ASSERT_EQ(done.count(), std::size(bad) + 2);
    // Call 0 was the successful one; every later call must report failure with no model.
    for (std::size_t i = 1; i < done.calls.size(); ++i) {
        EXPECT_EQ(done.calls[i].type, Type::main) << i;
        EXPECT_FALSE(done.calls[i].success) << i;
        EXPECT_FALSE(done.calls[i].model.has_value()) << i;
    }
    EXPECT_EQ(client.mainConfig(), first);
}

// A reply whose "@self" is empty yields a default model with success false, and that model still
// replaces the stored one.
TEST(PLCloudConfig, AModelThatReadsFalseStillReplacesTheEntry) {
    configure();
    FakeTransport fake;
    Completions done;
    PLCloudConfig client(fake.transport(), [] { return std::string("m"); });
    client.request(Type::main, done.completion());
    fake.answer(0, mainReply("1"));
    client.request(Type::main, done.completion());
    fake.answer(1, wrap(document("MainConfig", "{}")));

    ASSERT_EQ(done.count(), 2u);
    EXPECT_FALSE(done.calls[1].success);
    auto second = mainOf(done.calls[1].model);
    ASSERT_TRUE(second);
    EXPECT_EQ(client.mainConfig(), second);
    EXPECT_FALSE(second->enable());
    EXPECT_EQ(second->totalPopInterval(), 4320);
}

// The model is stored even when no completion is given.
TEST(PLCloudConfig, WithoutACompletionTheModelIsStillStored) {
    configure();
    FakeTransport fake;
    PLCloudConfig client(fake.transport(), [] { return std::string("m"); });
    client.request();
    fake.answer(0, mainReply("1", "90"));
    ASSERT_TRUE(client.mainConfig());
    EXPECT_EQ(client.mainConfig()->totalPopInterval(), 90);
}

// other builds nothing, so configMap stays empty even after a complete reply.
TEST(PLCloudConfig, OtherStoresNothingAndReportsFalse) {
    configure();
    FakeTransport fake;
    Completions done;
    PLCloudConfig client(fake.transport(), [] { return std::string("m"); });
    client.request(Type::other, done.completion());
    fake.answer(0, mainReply("1"));
    ASSERT_EQ(done.count(), 1u);
    EXPECT_EQ(done.calls[0].type, Type::other);
    EXPECT_FALSE(done.calls[0].success);
    EXPECT_FALSE(done.calls[0].model.has_value());
    EXPECT_TRUE(client.configMap().empty());
}

// Only the first answer is reported; the later failure and the reply with enable "0" are ignored.
TEST(PLCloudConfig, CompletionRunsOnceEvenWhenTheTransportAnswersTwice) {
    configure();
    FakeTransport fake;
    Completions done;
    PLCloudConfig client(fake.transport(), [] { return std::string("m"); });
    client.request(Type::main, done.completion());
    fake.answer(0, mainReply("1"));
    fake.fail(0);
    fake.answer(0, mainReply("0"));
    EXPECT_EQ(done.count(), 1u);
    EXPECT_TRUE(done.calls[0].success);
}

// The failure writes a single "🔥 fail" line that names request(_:_:) and holds the URL and the
// params, but never the salt.
TEST(PLCloudConfig, TransportFailureLogsOneLineWithoutTheSalt) {
    configure();
    kxptest::FakeClock clock;
    FakeTransport fake;
    Completions done;
    PLCloudConfig client(fake.transport(), [] { return std::string("a1b2c3d4"); });
    client.request(Type::main, done.completion());
    fake.fail(0);
    ASSERT_EQ(done.count(), 1u);
    EXPECT_FALSE(done.calls[0].success);
    EXPECT_FALSE(done.calls[0].model.has_value());

    std::string log = kxptest::mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "🔥 fail "), 1u) << log;
    EXPECT_NE(log.find("request(_:_:)"), std::string::npos) << log;
    EXPECT_NE(log.find("🔥 fail https://127.0.0.1:9/client/query2?m=a1b2c3d4&t=1767225600&s=kxpsvc " + kMainParams),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(kSalt), std::string::npos) << log;
}

// With no address nothing is posted. The completion runs on a global queue rather than the calling
// thread, so the test must wait for it.
TEST(PLCloudConfig, EmptyServiceAddressFailsOnAGlobalQueueWithoutSending) {
    configure("");
    FakeTransport fake;
    Completions done;
    PLCloudConfig client(fake.transport(), [] { return std::string("m"); });
    client.request(Type::update, done.completion());
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_TRUE(fake.posts.empty());
    ASSERT_EQ(done.count(), 1u);
    EXPECT_EQ(done.calls[0].type, Type::update);
    EXPECT_FALSE(done.calls[0].success);
    EXPECT_FALSE(done.calls[0].model.has_value());
    EXPECT_FALSE(done.calls[0].onMainThread);

    std::string log = kxptest::mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "🔥 fail "), 1u) << log;
    EXPECT_EQ(log.find(kSalt), std::string::npos) << log;
    EXPECT_EQ(done.count(), 1u);
}

TEST(PLCloudConfig, SharedClientIsOffByDefault) {
    // No settings: the shipped defaults leave the service address empty.
    Completions done;
    // The shared instance falls on the empty-address path and logs exactly one failure line.
    PLCloudConfig::sharedInstance().request(Type::main, done.completion());
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_FALSE(done.calls[0].success);
    EXPECT_EQ(&PLCloudConfig::sharedInstance(), &PLCloudConfig::sharedInstance());
    EXPECT_EQ(kxptest::occurrences(kxptest::mainLogText(), "🔥 fail "), 1u);
    EXPECT_EQ(PLCloudConfig::sharedInstance().mainConfig(), nullptr);
}

TEST(PLCloudConfig, SharedClientFetchesOverHttps) {
    // The local server answers every POST to /client/query2 with a main reply whose total interval
    // is 120. Its certificate is trusted, so the shared client reaches it over https.
    kxptest::TlsTestServer server;
    server.onPost("/client/query2", [](const kxptest::TlsTestServer::Request&) {
        kxptest::TlsTestServer::Reply reply;
        reply.body = mainReply("1", "120");
        return reply;
    });
    server.start();
    server.trustCertificate();
    configure(server.url("/client/query2") + "?");
    kxptest::FakeClock clock;

    Completions done;
    PLCloudConfig::sharedInstance().request(Type::main, done.completion());
    ASSERT_TRUE(done.waitFor(1));
    ASSERT_EQ(done.count(), 1u);
    EXPECT_TRUE(done.calls[0].success);
    // On the real transport, the completion arrives off the main thread.
    EXPECT_FALSE(done.calls[0].onMainThread);
    ASSERT_TRUE(PLCloudConfig::sharedInstance().mainConfig());
    EXPECT_EQ(PLCloudConfig::sharedInstance().mainConfig()->totalPopInterval(), 120);
    EXPECT_EQ(PLCloudConfig::sharedInstance().mainConfig(), mainOf(done.calls[0].model));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/client/query2");
    // The shared client takes its machine identifier from PLAppEventTrack::mid.
    EXPECT_EQ(requests[0].query, "m=" + PLAppEventTrack::mid() + "&t=1767225600&s=kxpsvc");
    auto fields = formFields(requests[0].body);
    EXPECT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields["format"], "json");
    EXPECT_EQ(fields["params"], kMainParams);
    // The params and salt match those of the first test, so the token is the same.
    EXPECT_EQ(fields["token"], "b2340d0650821891c32264c3a688a18e");
    EXPECT_EQ(requests[0].body.find(kSalt), std::string::npos);
}

TEST(PLCloudConfig, SharedClientReportsAnUnansweredConnection) {
    kxptest::TlsTestServer server;
    // The server closes each connection without replying, which the transport reports as an error.
    server.setMode(kxptest::TlsTestServer::Mode::closeWithoutAnswer);
    server.start();
    server.trustCertificate();
    configure(server.url("/client/query2") + "?");

    Completions done;
    PLCloudConfig::sharedInstance().request(Type::update, done.completion());
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_EQ(done.calls[0].type, Type::update);
    EXPECT_FALSE(done.calls[0].success);
    EXPECT_FALSE(done.calls[0].model.has_value());
    std::string log = kxptest::mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "🔥 fail "), 1u) << log;
    EXPECT_EQ(log.find(kSalt), std::string::npos) << log;
    // A failed request stores nothing, so configMap stays empty.
    EXPECT_TRUE(PLCloudConfig::sharedInstance().configMap().empty());
}
