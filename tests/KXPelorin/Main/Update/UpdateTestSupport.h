#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/CloudConfig/CloudReplyFixture.h"
#include "KXPelorin/CoreServices/CloudConfig/PLUpdateConfig.h"
#include "KXPelorin/Main/Update/PLUpdateManager.h"
#include "Platform/Value.h"
#include "support/RealTimeWait.h"
#include "support/TlsTestServer.h"

namespace updatetest {

// The cloud service on 127.0.0.1 over TLS, answering every query with one update document.
class UpdateServer {
public:
    using Attributes = std::map<std::string, std::string>;

    UpdateServer() {
        server_.onPost("/client/query2", [this](const kxptest::TlsTestServer::Request&) {
            std::lock_guard lock(mutex_);
            if (failing_) return kxptest::TlsTestServer::Reply{500, ""};
            return kxptest::TlsTestServer::Reply{200, cloudtest::wrap(cloudtest::document("Update", self()))};
        });
        server_.start();
        server_.trustCertificate();
        ::setenv("KXP_SETTING_CLOUD_URL", (server_.url("/client/query2") + "?").c_str(), 1);
        ::setenv("KXP_SETTING_CLOUD_SERVICE_ID", "kxpsvc", 1);
        ::setenv("KXP_SETTING_CLOUD_SALT", "salt", 1);
    }

    void answer(Attributes attributes) {
        std::lock_guard lock(mutex_);
        attributes_ = std::move(attributes);
    }
    // Every later query fails (an empty reply with status 500).
    void fail() {
        std::lock_guard lock(mutex_);
        failing_ = true;
    }
    std::size_t requestCount() const { return server_.requests().size(); }
    // Serves `body` at `path` too (the package an update names): its address, trusted like the service's.
    std::string serve(const std::string& path, std::string body) {
        server_.onGet(path, [body = std::move(body)](const kxptest::TlsTestServer::Request&) {
            return kxptest::TlsTestServer::Reply{200, body};
        });
        return server_.url(path);
    }

private:
    std::string self() const {
        platform::Dict attributes;
        for (const auto& [key, value] : attributes_) attributes[key] = value;
        return R"({"attributes":)" + platform::Value(attributes).toJson() + "}";
    }

    kxptest::TlsTestServer server_;
    mutable std::mutex mutex_;
    Attributes attributes_;
    bool failing_ = false;
};

// Stands in for the installer: records what the manager hands over, installs nothing.
struct FakeInstaller {
    struct Call {
        std::string url, name, md5;
        std::vector<std::string> terminate;
    };
    std::vector<Call> calls;
    bool starts = true;
    std::function<void()> onCall;

    FakeInstaller() {
        // The package is named by the update service: only over https does it reach an installer.
        const char* service = std::getenv("KXP_SETTING_CLOUD_URL");
        if (!service || !*service) ::setenv("KXP_SETTING_CLOUD_URL", "https://127.0.0.1:9/client/query2?", 1);
        PLUpdateManager::setInstallerForTesting([this](const std::string& url, const std::string& name,
                                                       const std::string& md5, const std::vector<std::string>& terminate,
                                                       PLAppleScript::CompletionHandler) {
            calls.push_back({url, name, md5, terminate});
            if (onCall) onCall();
            return starts;
        });
    }
    ~FakeInstaller() { PLUpdateManager::setInstallerForTesting(nullptr); }
    FakeInstaller(const FakeInstaller&) = delete;
    FakeInstaller& operator=(const FakeInstaller&) = delete;
};

// Collects the answers of the update checks, from any thread.
struct Answers {
    struct Answer {
        bool offer;
        std::shared_ptr<const PLUpdateConfig> config;
        // Only for manual checks.
        std::optional<PLUpdateManager::CheckResult> result;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Answer> answers;

    PLUpdateManager::Completion completion() {
        return [this](bool offer, std::shared_ptr<const PLUpdateConfig> config) {
            std::lock_guard lock(mutex);
            answers.push_back({offer, std::move(config), std::nullopt});
            changed.notify_all();
        };
    }
    PLUpdateManager::ManualCompletion manual() {
        return [this](PLUpdateManager::CheckResult result, std::shared_ptr<const PLUpdateConfig> config) {
            std::lock_guard lock(mutex);
            answers.push_back({result == PLUpdateManager::CheckResult::newer, std::move(config), result});
            changed.notify_all();
        };
    }
    // The real limit only ends a stuck test.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kxptest::scaled(std::chrono::seconds(20)), [&] { return answers.size() >= count; });
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return answers.size();
    }
    Answer at(std::size_t i) {
        std::lock_guard lock(mutex);
        return answers.at(i);
    }
};

}  // namespace updatetest
