#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/UserDefaults.h"
#include "support/FormFields.h"
#include "support/TlsTestServer.h"

namespace kxptest {

// A statistics host of the test's own, with the user in the experience plan (in the suite of the
// edition in force when it is made), so usage events reach it.
struct StatisticsServer {
    TlsTestServer server;

    StatisticsServer() {
        TlsTestServer::bypassProxies();
        server.onGet("/orbwell/instcomp.htm", [](const TlsTestServer::Request&) { return TlsTestServer::Reply{200, "ok"}; });
        server.start();
        server.trustCertificate();
        setenv("KXP_SETTING_STATS_URL", server.url("").c_str(), 1);
        platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName())->set(PLMacroDefines::UserDefaultKey().UXPlan, true);
    }
    // The statuses of the first `count` events, once they have arrived.
    std::multiset<std::string> statuses(std::size_t count) {
        EXPECT_TRUE(server.waitForRequests(count));
        std::multiset<std::string> out;
        for (const auto& request : server.requests()) out.insert(formFields(request.query)["status"]);
        return out;
    }
};

}  // namespace kxptest
