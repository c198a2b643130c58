#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace kxptest {

// A self-signed certificate for 127.0.0.1 and localhost (PEM files).
struct TestCertificate {
    std::filesystem::path certificate;
    std::filesystem::path privateKey;

    // Makes a fresh key and certificate as <folder>/<stem>.crt and <folder>/<stem>.key.
    static TestCertificate make(const std::filesystem::path& folder, const std::string& stem);
    // Points the CA_FILE setting at this certificate (KXP_SETTING_CA_FILE).
    void trust() const;
};

// A small HTTPS (or plain HTTP) server on 127.0.0.1 at a random port, for tests. Every request is
// recorded; a path without a handler gets 404 with an empty body.
class TlsTestServer {
public:
    struct Request {
        std::string method;
        std::string path;   // decoded
        std::string query;  // raw, after "?"
        std::string body;
        std::multimap<std::string, std::string> headers;  // as httplib keeps them
        std::string header(const std::string& name) const;
    };
    struct Reply {
        Reply() = default;
        Reply(int status, std::string body) : status(status), body(std::move(body)) {}
        int status = 200;
        std::string body;
        std::string contentType = "text/plain";
        bool chunked = false;  // sent without a length, in chunks
        std::map<std::string, std::string> headers;
    };
    using Handler = std::function<Reply(const Request&)>;

    enum class Mode {
        answer,              // the handlers answer
        neverAnswer,         // requests are read and held without a reply until stop()
        closeWithoutAnswer,  // connections are accepted and closed at once (no TLS, no HTTP)
    };

    // `tls` false serves plain HTTP. A TLS server makes its certificate in the test's tmp folder.
    explicit TlsTestServer(bool tls = true);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    // Started in neverAnswer mode, its certificate trusted, proxies bypassed.
    static std::unique_ptr<TlsTestServer> silent();

    void onGet(const std::string& path, Handler handler);
    void onPost(const std::string& path, Handler handler);
    void setMode(Mode mode);  // before start()

    // A handler answering `status` with `count` bytes of 'x'.
    static Handler bytes(std::size_t count, int status = 200);

    int start();  // the port
    void stop();  // idempotent; releases held requests
    std::string url(const std::string& path) const;
    int port() const { return port_; }

    const TestCertificate& certificate() const { return certificate_; }
    // Points CA_FILE at this server's certificate.
    void trustCertificate() const { certificate_.trust(); }
    // Clears the proxy variables, so requests reach the test's servers directly.
    static void bypassProxies();

    std::vector<Request> requests() const;
    // Waits until `count` requests have arrived; false after the real limit (scaled for the slow
    // passes) or once the server stops.
    [[nodiscard]] bool waitForRequests(std::size_t count,
                                       std::chrono::milliseconds realLimit = std::chrono::seconds(60)) const;
    // With neverAnswer: runs the main queue until a request has arrived and has then been held
    // `held` long; false when none arrives within `realLimit`.
    bool holdFirstRequest(std::chrono::milliseconds held, std::chrono::milliseconds realLimit) const;

private:
    void dispatch(const std::string& method, const Request& request, Reply& reply);
    void runCloser();

    bool tls_;
    Mode mode_ = Mode::answer;
    TestCertificate certificate_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    int closerSocket_ = -1;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::string, Handler> getHandlers_;
    std::map<std::string, Handler> postHandlers_;
    std::vector<Request> requests_;
};

}  // namespace kxptest
