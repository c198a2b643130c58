#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLLibStartup.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "support/TestEnvironment.h"
#include "support/TestProcessEnd.h"

namespace {

class EnvironmentListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { kxptest::TestEnvironment::current().setUp(); }
    void OnTestEnd(const testing::TestInfo&) override {
        // The test's lines land in its own folder before that folder is removed.
        PLLog::flush();
        kxptest::TestEnvironment::current().tearDown();
    }
};

// Programs resolve their bundle from /proc/self/exe; a test binary stands in for the main
// application of this build.
void useBuiltApplicationBundle() {
    const char* dir = std::getenv("KXP_BUNDLE_DIR");
    if (!dir || !*dir) return;
    std::filesystem::path app = std::filesystem::path(dir) / "KXPelorin.app";
    std::error_code ec;
    if (std::filesystem::is_directory(app, ec)) platform::Bundle::setMainForTesting(app);
}

}  // namespace

namespace kxptest {
// Interface test binaries link a strong definition that builds the QApplication.
__attribute__((weak)) std::shared_ptr<void> createApplication(int& argc, char** argv);
}  // namespace kxptest

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    // The thread that first touches the main queue becomes the main thread: make it this one.
    platform::dispatch::mainLoopDriver();
    // Before start-up, so a diagnostic here goes to stderr and never builds the logger outside a
    // test's folders.
    useBuiltApplicationBundle();
    // Start-up prepares the user's folders: give it a throwaway home, never the real one.
    kxptest::TestEnvironment::current().setUp();
    pllib::startUp();
    kxptest::TestEnvironment::current().tearDown();
    std::shared_ptr<void> application;
    if (kxptest::createApplication) application = kxptest::createApplication(argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new EnvironmentListener);
    int rc = RUN_ALL_TESTS();
    pllib::shutDown();
    application.reset();
    kxptest::endDispatch();
    return rc;
}
