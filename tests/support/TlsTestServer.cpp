/*
 * Runs a local HTTP or HTTPS server for tests on a background thread and records what clients
 * send. TestCertificate::make builds a self-signed EC certificate; a TLS server loads its files,
 * and trust() points the program's CA setting at it. start takes one of two paths by mode:
 * closeWithoutAnswer runs a raw socket loop that accepts and closes, while the other modes wrap an
 * httplib server whose GETs and POSTs all pass through dispatch, which records the request and
 * looks up the handler under mutex_. stop sets stopping_, wakes held requests and joins the
 * thread; waitForRequests and holdFirstRequest wait on the recorded list.
 */
#include "support/TlsTestServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/MainQueue.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"

namespace kxptest {

namespace {

// Any OpenSSL step that fails ends test setup with an exception naming that step.
void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject in the context are the same certificate, since it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    require(ext != nullptr, "extension");
    // X509_add_ext stores its own copy, so the local extension is freed here; -1 appends it at the
    // end.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// OpenSSL's PEM writers return 1 on success; the file is closed before that result is checked.
void writePem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
    FILE* file = std::fopen(path.c_str(), "w");
    require(file != nullptr, "open");
    int ok = write(file);
    std::fclose(file);
    require(ok == 1, "write");
}

}  // namespace

TestCertificate TestCertificate::make(const std::filesystem::path& folder, const std::string& stem) {
    std::filesystem::create_directories(folder);
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    require(key != nullptr, "key");
    X509* cert = X509_new();
    // Version value 2 means X.509 v3, the version that carries extensions.
    X509_set_version(cert, 2);
    static int serial = 1;
    // The counter keeps serials distinct within one process, and the pid term separates processes:
    // pid 4321 on the first call gives 1 + 432100 = 432101.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++ + static_cast<int>(::getpid() % 100000) * 100);
    // Valid from an hour ago until a day ahead, so a small clock difference does not make it not
    // yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    std::string commonName = "kxp test " + stem;
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    // Issuer equals subject, so the certificate is its own CA; that is why basic constraints say
    // CA:TRUE and key usage allows keyCertSign, letting this one file serve as the trusted root.
    X509_set_issuer_name(cert, name);
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(cert, NID_subject_key_identifier, "hash");
    // Covers both the loopback address that url() uses and the name localhost.
    addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    require(X509_sign(cert, key, EVP_sha256()) > 0, "sign");

    TestCertificate result{folder / (stem + ".crt"), folder / (stem + ".key")};
    writePem(result.certificate, [&](FILE* f) { return PEM_write_X509(f, cert); });
    writePem(result.privateKey,
             [&](FILE* f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); });
    // Only the file paths outlive this call; the in-memory key and certificate are released here.
    X509_free(cert);
    EVP_PKEY_free(key);
    return result;
}

// Overwrites the variable for the whole process, so the certificate trusted last wins.
void TestCertificate::trust() const { ::setenv("KXP_SETTING_CA_FILE", certificate.c_str(), 1); }

std::string TlsTestServer::Request::header(const std::string& name) const {
    // Names are compared without regard to case, as HTTP treats them; the first match wins, and a
    // missing header gives an empty string.
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return {};
}

TlsTestServer::TlsTestServer(bool tls) : tls_(tls) {
    if (tls_) {
        // The counter gives each TLS server in the process its own file stem, so two servers in
        // one test don't overwrite each other's files.
        static int count = 0;
        certificate_ = TestCertificate::make(TestEnvironment::current().tmp() / "tls",
                                             "server" + std::to_string(count++));
    }
}

TlsTestServer::~TlsTestServer() { stop(); }

void TlsTestServer::onGet(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // Guarded because dispatch reads the tables from server threads; a second handler for the same
    // path replaces the first.
    getHandlers_[path] = std::move(handler);
}

void TlsTestServer::onPost(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    postHandlers_[path] = std::move(handler);
}

// Not locked: start chooses its path from this once, so it must be set before start.
void TlsTestServer::setMode(Mode mode) { mode_ = mode; }

TlsTestServer::Handler TlsTestServer::bytes(std::size_t count, int status) {
    // Each reply builds a fresh body, so bytes(3) answers with status 200 and "xxx".
    return [count, status](const Request&) { return Reply{status, std::string(count, 'x')}; };
}

int TlsTestServer::start() {
    // A client that gave up must not kill the test process when the server answers late.
    std::signal(SIGPIPE, SIG_IGN);
    if (mode_ == Mode::closeWithoutAnswer) {
        closerSocket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The zeroed address asks for port 0 on loopback, so the system picks a free port, which
        // getsockname then reads back.
        socklen_t length = sizeof address;
        if (closerSocket_ < 0 || ::bind(closerSocket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(closerSocket_, 16) != 0 ||
            ::getsockname(closerSocket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("test server: cannot listen");
        port_ = ntohs(address.sin_port);
        // The closer thread runs until stop sets stopping_ and shuts the socket down.
        thread_ = std::thread([this] { runCloser(); });
        return port_;
    }

    if (tls_)
        server_ = std::make_unique<httplib::SSLServer>(certificate_.certificate.c_str(), certificate_.privateKey.c_str());
    else
        server_ = std::make_unique<httplib::Server>();
    if (!server_->is_valid()) throw std::runtime_error("test server: invalid certificate");
    // Idle kept-alive connections are closed after one second.
    server_->set_keep_alive_timeout(1);
    // handle makes one callback per method; each turns httplib's request into a Request, lets
    // dispatch fill a Reply, and copies that reply back out.
    auto handle = [this](const std::string& method) {
        return [this, method](const httplib::Request& in, httplib::Response& out) {
            Request request;
            request.method = method;
            request.path = in.path;
            // The query is cut raw from the target after the first '?', while path is httplib's
            // decoded form.
            auto mark = in.target.find('?');
            if (mark != std::string::npos) request.query = in.target.substr(mark + 1);
            request.body = in.body;
            for (const auto& [key, value] : in.headers) request.headers.emplace(key, value);
            Reply reply;
            dispatch(method, request, reply);
            out.status = reply.status;
            for (const auto& [key, value] : reply.headers) out.set_header(key.c_str(), value);
            if (reply.chunked) {
                // The body is shared into the provider, which runs after this callback has
                // returned.
                auto body = std::make_shared<std::string>(reply.body);
                out.set_chunked_content_provider(reply.contentType.c_str(),
                                                 [body](std::size_t offset, httplib::DataSink& sink) {
                                                     if (offset < body->size()) {
                                                         // Sends at most 4096 bytes per call: a 10000-byte
                                                         // body goes out as 4096, 4096 and 1808 bytes, then
                                                         // done() on the next call.
                                                         std::size_t n = std::min<std::size_t>(4096, body->size() - offset);
                                                         return sink.write(body->data() + offset, n);
                                                     }
                                                     sink.done();
                                                     return true;
                                                 });
            } else if (!reply.body.empty()) {
                out.set_content(reply.body, reply.contentType.c_str());
            }
        };
    };
    // These patterns match every path, so routing happens in dispatch, which gives 404 for unknown
    // paths.
    server_->Get(".*", handle("GET"));
    server_->Post(".*", handle("POST"));
    // Binding before listening makes the port known at once, before the listener thread starts.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: cannot listen");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() wakes the listener only once it runs; a server stopped before that would leave
    // its thread in accept() for good. The real limit only ends a stuck test.
    if (auto running = RealTimeWait(std::chrono::seconds(30)).until([this] { return server_->is_running(); }); !running)
        throw std::runtime_error(std::string("test server: listener did not start: ") + running.message());
    return port_;
}

void TlsTestServer::dispatch(const std::string& method, const Request& request, Reply& reply) {
    Handler handler;
    {
        // Recording happens first, so held and unrouted requests also count for waitForRequests
        // and requests().
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        changed_.notify_all();
        if (mode_ == Mode::neverAnswer) {
            // Holds this server thread until stop; the wait releases mutex_, so other requests and
            // stop itself still get through, and the held request then gets 503.
            changed_.wait(lock, [this] { return stopping_; });
            reply = Reply{503, {}};
            return;
        }
        auto& table = method == "POST" ? postHandlers_ : getHandlers_;
        auto found = table.find(request.path);
        if (found == table.end()) {
            reply = Reply{404, {}};
            return;
        }
        // The handler is copied out and called after the lock is released, so a slow handler
        // blocks neither recording nor stop.
        handler = found->second;
    }
    reply = handler(request);
}

void TlsTestServer::runCloser() {
    for (;;) {
        // accept4 fails once stop shuts the socket down; a failure while stopping_ is still false
        // is simply retried.
        int connection = ::accept4(closerSocket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            // Each connection is recorded as a request whose method is "(connection)" and whose
            // other fields are empty.
            requests_.push_back(Request{"(connection)", {}, {}, {}, {}});
            changed_.notify_all();
        }
        ::close(connection);
    }
}

void TlsTestServer::stop() {
    {
        std::lock_guard lock(mutex_);
        // A second call returns at once, so the destructor after an explicit stop does nothing
        // more.
        if (stopping_) return;
        stopping_ = true;
        changed_.notify_all();
    }
    // The server is stopped and the socket shut down before the join, or the thread would stay in
    // listen or accept; the socket is closed only after the join, so the thread never sees a
    // closed descriptor.
    if (server_) server_->stop();
    if (closerSocket_ >= 0) ::shutdown(closerSocket_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (closerSocket_ >= 0) ::close(closerSocket_);
    closerSocket_ = -1;
}

std::string TlsTestServer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<TlsTestServer::Request> TlsTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TlsTestServer::bypassProxies() {
    // Both the lower-case and upper-case forms of each name are cleared.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
}

std::unique_ptr<TlsTestServer> TlsTestServer::silent() {
    auto server = std::make_unique<TlsTestServer>();
    // The mode must be set before start, which reads it once.
    server->setMode(Mode::neverAnswer);
    server->start();
    server->trustCertificate();
    bypassProxies();
    return server;
}

bool TlsTestServer::holdFirstRequest(std::chrono::milliseconds held, std::chrono::milliseconds realLimit) const {
    // First runs the main queue until any request has been recorded, for at most realLimit.
    if (!MainQueue::runUntil([this] { return !requests().empty(); }, realLimit)) return false;
    const auto since = std::chrono::steady_clock::now();
    // Then keeps the main queue running for `held` from that moment; the bound of held * 2 +
    // realLimit leaves room beyond `held`, so 100 ms held with a 5 s limit gives 5.2 s.
    return MainQueue::runUntil([&] { return std::chrono::steady_clock::now() - since >= held; }, held * 2 + realLimit);
}

bool TlsTestServer::waitForRequests(std::size_t count, std::chrono::milliseconds realLimit) const {
    std::unique_lock lock(mutex_);
    // The wait also ends on stopping_, and the size is checked again afterwards, so a stop before
    // `count` arrivals gives false; scaled stretches the limit for slow passes.
    return changed_.wait_for(lock, scaled(realLimit), [&] { return requests_.size() >= count || stopping_; }) &&
           requests_.size() >= count;
}

}  // namespace kxptest
