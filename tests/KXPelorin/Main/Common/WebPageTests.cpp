/*
 * Checks how WebPage::open builds and opens a web address. It reads the host from the
 * KXP_SETTING_<name> environment variable and joins it with the given path. It hands the result to
 * xdg-open, which the test replaces with a fake that writes the address it receives into a marker
 * file. When the host is unset or forms no address, nothing is launched and the main log gets
 * exactly one line saying why.
 */
#include "KXPelorin/Main/Common/WebPage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/AppBundleFixture.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

TEST(WebPage, OpensThePathUnderTheSettingsHost) {
    // The fake writes the address plus a newline into this marker, so each case reads back exactly
    // what was opened.
    const fs::path marker = kxptest::installFakeXdgOpen();
    const struct {
        const char* host;
        const char* opened;
    } cases[] = {
        {"https://www.example.com", "https://www.example.com/mac/feedback.html"},
        {"https://www.example.com//", "https://www.example.com/mac/feedback.html"},
        {"https://www.example.com/base", "https://www.example.com/base/mac/feedback.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        setenv("KXP_SETTING_WEB_URL", c.host, 1);
        // Removing the marker first means waitForFile can only succeed on this case's write, never
        // on the previous case's file.
        fs::remove(marker);
        EXPECT_TRUE(WebPage::open("Feedback page", "WEB_URL", "/mac/feedback.html"));
        ASSERT_TRUE(kxptest::waitForFile(marker));
        EXPECT_EQ(kxptest::readFile(marker), std::string(c.opened) + "\n");
    }
}

TEST(WebPage, WithoutAHostOrAWebAddressNothingOpensAndOneLineSaysWhy) {
    setenv("PATH", "/nonexistent", 1);  // an attempt to open would be logged as a failure
    const struct {
        const char* host;
        const char* logged;
    } cases[] = {
        {"", "Review page not opened: STORE_URL is not set"},
        {"/", "Review page not opened: STORE_URL is not set"},
        {"not a host", "Review page not opened: STORE_URL does not form a web address"},
        {"https://", "Review page not opened: STORE_URL does not form a web address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        setenv("KXP_SETTING_STORE_URL", c.host, 1);
        // The main log accumulates across cases and tests, so the check counts occurrences before
        // and after and expects exactly one more.
        const std::size_t before = kxptest::occurrences(kxptest::mainLogText(), c.logged);
        EXPECT_FALSE(WebPage::open("Review page", "STORE_URL", "/app/id1?action=write-review"));
        const std::string log = kxptest::mainLogText();
        EXPECT_EQ(kxptest::occurrences(log, c.logged), before + 1) << log;
        // With PATH pointing nowhere, any launch attempt would log "cannot open", so a count of
        // zero shows open gave up before trying.
        EXPECT_EQ(kxptest::occurrences(log, "cannot open"), 0u) << "xdg-open was not tried\n" << log;
    }
}
