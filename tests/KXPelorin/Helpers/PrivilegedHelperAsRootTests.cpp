#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "HelperProcess.h"
#include "PackageFixture.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

// The privileged helper as root runs it: through pkexec (PKEXEC_UID names the caller) or under
// sudo keeping the caller's environment.

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using kxptest::HelperRun;
using kxptest::buildPackage;
using kxptest::kCannotInstall;
using kxptest::md5Of;
using kxptest::TestEnvironment;

namespace {

constexpr const char* kNeedsRoot = "needs root";
constexpr uid_t kCaller = 65534;

HelperRun privileged(const std::vector<std::string>& arguments, const std::optional<std::string>& input = std::nullopt) {
    return kxptest::runHelper(kxptest::builtHelper("kxp-privileged-helper"), arguments, input);
}

// A folder of its own below a system temporary folder, given to `owner`; gone with the test.
class TemporaryFolder {
public:
    TemporaryFolder(const char* base, uid_t owner) {
        std::string name = std::string(base) + "/kxp-helper-test-XXXXXX";
        if (mkdtemp(name.data())) path_ = name;
        if (!path_.empty()) {
            ::chmod(path_.c_str(), 0755);
            if (::chown(path_.c_str(), owner, owner) != 0) ADD_FAILURE() << "chown " << path_;
        }
    }
    ~TemporaryFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void give(const fs::path& path, uid_t owner) {
    if (::lchown(path.c_str(), owner, owner) != 0) ADD_FAILURE() << "chown " << path;
}

// An empty file system mounted over `target` for the test (the root pass runs in a mount
// namespace of its own, so nothing outlives it).
class ScopedTmpfs {
public:
    explicit ScopedTmpfs(const fs::path& target) : target_(target) {
        mounted_ = ::mount("tmpfs", target.c_str(), "tmpfs", 0, "mode=0755") == 0;
    }
    ~ScopedTmpfs() {
        if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path target_;
    bool mounted_ = false;
};

// The package database, in a scratch copy, saying our package is installed at `version`.
void installedAt(const std::string& version) {
    kxptest::writeFile("/var/lib/dpkg/status", "Package: kxpelorin\nStatus: install ok installed\nVersion: " + version +
                                                   "\nArchitecture: all\nMaintainer: t <t@example.com>\n"
                                                   "Description: test\n\n");
    kxptest::writeFile("/var/lib/dpkg/available", "");
    for (const char* folder : {"info", "updates", "triggers", "alternatives"}) fs::create_directories(fs::path("/var/lib/dpkg") / folder);
}

}  // namespace

// Under sudo -E the environment is still the caller's: none of it steers the helper.
TEST(PrivilegedHelperAsRoot, IgnoresTheCallersEnvironment) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    const fs::path home = TestEnvironment::current().home();
    const fs::path system = TestEnvironment::current().systemRoot();
    FixtureTree(home).file("keep/mine", "m");
    FixtureTree(system).file("Applications/Tool.app/x", "t");
    const fs::path marker = TestEnvironment::current().root() / "fake-flatpak-ran";
    const fs::path fake = TestEnvironment::current().root() / "fake-flatpak";
    kxptest::writeFile(fake, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    fs::permissions(fake, fs::perms::owner_all);
    TemporaryFolder download("/var/tmp", 0);
    ASSERT_FALSE(download.path().empty());
    kxptest::writeFile(download.path() / "update.deb", "bytes");

    for (const char* pkexecUid : {"", "0"}) {
        SCOPED_TRACE(pkexecUid);
        if (*pkexecUid)
            setenv("PKEXEC_UID", pkexecUid, 1);
        else
            unsetenv("PKEXEC_UID");
        setenv("HOME", home.c_str(), 1);
        setenv("KXP_SYSTEM_ROOT", system.c_str(), 1);
        setenv("TMPDIR", (TestEnvironment::current().root() / "no-such-folder").c_str(), 1);
        setenv("KXP_SETTING_FLATPAK_PROGRAM", fake.c_str(), 1);

        HelperRun removal = privileged({"remove"}, kxptest::listInput({(home / "keep/mine").string(),
                                                                        (system / "Applications/Tool.app").string()}));
        EXPECT_THAT(kxptest::outputLines(removal.output),
                    testing::ElementsAre("refused: outside the folders this program may remove as administrator",
                                         "refused: outside the folders this program may remove as administrator"));
        EXPECT_TRUE(fs::exists(home / "keep/mine"));
        EXPECT_TRUE(fs::exists(system / "Applications/Tool.app/x"));

        privileged({"flatpak-uninstall", "app/org.kxp.Hello/x86_64/stable"});
        EXPECT_FALSE(fs::exists(marker)) << "only /usr/bin/flatpak runs as root";

        // The private copy goes to /var/tmp, not to the caller's TMPDIR: the digest is reached.
        HelperRun install = privileged({"install-package", (download.path() / "update.deb").string(), md5Of("other")});
        EXPECT_EQ(install.output, kCannotInstall);
    }
    unsetenv("PKEXEC_UID");
}

TEST(PrivilegedHelperAsRoot, InstallPackageTakesOnlyTheCallersOwnFileFromItsFolders) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    setenv("PKEXEC_UID", std::to_string(kCaller).c_str(), 1);
    TemporaryFolder download("/tmp", kCaller);
    ASSERT_FALSE(download.path().empty());
    // A file the caller cannot read: whether a guessed digest matches must not show.
    const std::string secret = "root's own bytes";
    kxptest::writeFile(download.path() / "secret.deb", secret);
    ::chmod((download.path() / "secret.deb").c_str(), 0600);
    // The caller's own file, but where the caller keeps nothing (the build tree).
    const fs::path elsewhere = TestEnvironment::bundleDir().parent_path() / "test-fixtures" /
                               ("helper-elsewhere-" + std::to_string(::getpid()));
    kxptest::writeFile(elsewhere / "update.deb", secret);
    give(elsewhere / "update.deb", kCaller);

    const std::vector<std::vector<std::string>> requests = {
        {"install-package", (download.path() / "secret.deb").string(), md5Of(secret)},
        {"install-package", (download.path() / "secret.deb").string(), md5Of("wrong guess")},
        {"install-package", (elsewhere / "update.deb").string(), md5Of(secret)},
        {"install-package", (elsewhere / "update.deb").string(), md5Of("wrong guess")},
    };
    for (const auto& request : requests) {
        HelperRun run = privileged(request);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, kCannotInstall) << request[1] << " " << request[2];
    }
    fs::remove_all(elsewhere);
    unsetenv("PKEXEC_UID");
}

// Only an upgrade is installed; the package database and log are scratch copies.
TEST(PrivilegedHelperAsRoot, InstallPackageRefusesAVersionNotNewerThanTheInstalledOne) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    if (!fs::exists("/usr/bin/dpkg")) GTEST_SKIP() << "dpkg is not installed";
    ScopedTmpfs database("/var/lib/dpkg");
    ScopedTmpfs log("/var/log");
    if (!database.mounted() || !log.mounted()) GTEST_SKIP() << "cannot mount scratch copies of the package database";
    installedAt("2.0");
    setenv("PKEXEC_UID", std::to_string(kCaller).c_str(), 1);
    TemporaryFolder download("/var/tmp", kCaller);
    ASSERT_FALSE(download.path().empty());

    struct Case {
        const char* version;
        const char* answer;
    } cases[] = {
        {"1.9", kCannotInstall},
        {"2.0", kCannotInstall},
        {"2.0~rc1", kCannotInstall},
        {"2.0.1", "ok\n"},
    };
    for (const auto& c : cases) {
        const fs::path deb = buildPackage(download.path(), "kxpelorin", c.version);
        give(deb, kCaller);
        HelperRun run = privileged({"install-package", deb.string(), md5Of(kxptest::readFile(deb))});
        EXPECT_EQ(run.output, c.answer) << c.version << run.errorOutput;
    }
    unsetenv("PKEXEC_UID");
}
