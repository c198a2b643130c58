/*
 * Checks the privileged helper's flatpak-uninstall command against a shell script put in flatpak's
 * place through the KXP_SETTING_FLATPAK_PROGRAM variable. The script appends every argument it
 * gets to flatpak.args in the test's temporary folder, one per line, then exits with a chosen
 * status and prints a chosen line on standard error. Each test calls fakeFlatpak before uninstall,
 * because the helper reads the variable when it is spawned. A test then reads the helper's answer
 * lines and the recorded arguments, or checks that flatpak.args was never created.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "HelperProcess.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::HelperRun;
using kxptest::TestEnvironment;

namespace {

// A flatpak stand-in that writes its arguments, one per line, and answers as told.
fs::path fakeFlatpak(int status, const std::string& errorLine) {
    // The script appends with >>, so several uninstalls in one run stack their argument lists in
    // call order. The file only appears once the script has run at least once.
    const fs::path script = TestEnvironment::current().tmp() / "fake-flatpak";
    kxptest::writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> \"" +
                                   (TestEnvironment::current().tmp() / "flatpak.args").string() +
                                   "\"\necho 'Uninstalling…'\necho '" + errorLine + "' >&2\nexit " +
                                   std::to_string(status) + "\n");
    // owner_all includes execute permission; without it the helper could not start the script.
    fs::permissions(script, fs::perms::owner_all);
    // The last argument 1 overwrites any earlier value, so the most recent script is the one used.
    setenv("KXP_SETTING_FLATPAK_PROGRAM", script.c_str(), 1);
    return script;
}

// Every argument after the command name is one reference, and the helper answers each reference on
// its own output line.
HelperRun uninstall(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"flatpak-uninstall"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return kxptest::runHelper(kxptest::builtHelper("kxp-privileged-helper"), all);
}

std::string arguments() { return kxptest::readFile(TestEnvironment::current().tmp() / "flatpak.args"); }

}  // namespace

TEST(PrivilegedHelperFlatpak, RunsTheSystemUninstallOfTheReference) {
    fakeFlatpak(0, "");
    const auto run = uninstall({"app/org.kxp.Hello/x86_64/stable"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "ok\n");
    // The helper puts uninstall, --system and --noninteractive before the reference, in that
    // order.
    EXPECT_EQ(arguments(), "uninstall\n--system\n--noninteractive\napp/org.kxp.Hello/x86_64/stable\n");
}

TEST(PrivilegedHelperFlatpak, FailureCarriesFlatpaksLastMessage) {
    fakeFlatpak(1, "error: app/org.kxp.Hello/x86_64/stable not installed");
    const auto run = uninstall({"app/org.kxp.Hello/x86_64/stable"});
    EXPECT_EQ(run.status, 1);
    // Only the script's standard-error line follows "failed: "; its "Uninstalling…" line on
    // standard output does not reach the answer.
    EXPECT_EQ(run.output, "failed: error: app/org.kxp.Hello/x86_64/stable not installed\n");
}

TEST(PrivilegedHelperFlatpak, RefusesAnythingButAnApplicationReference) {
    fakeFlatpak(0, "");
    for (const std::string ref : {"runtime/org.kxp.Platform/x86_64/1", "app/org.kxp/x86_64/stable",
                                  "app/org.kxp.Hello/x86_64/--help", "app/org.kxp.Hello/x86_64", "app/org.kxp.Hello/x86_64/stable/x",
                                  "app/org.1kxp.Hello/x86_64/stable", "app/org.kxp-x.Hello/x86_64/stable",
                                  "app/org.kxp.Hello/x86 64/stable", "--system", "app/../../x/stable", ""}) {
        const auto run = uninstall({ref});
        EXPECT_EQ(run.status, 1) << ref;
        EXPECT_EQ(run.output, "refused: not an application reference\n") << ref;
    }
    // No refused reference ever reached flatpak: the argument file was never written.
    EXPECT_FALSE(fs::exists(TestEnvironment::current().tmp() / "flatpak.args"));
    // The last element may hold a dash, a branch dots and dashes.
    EXPECT_EQ(uninstall({"app/org.kxp.Hello-Beta/aarch64/3.2-rc_1"}).output, "ok\n");
}

TEST(PrivilegedHelperFlatpak, TakesEveryReferenceOfARunAndAnswersEachOnItsOwnLine) {
    fakeFlatpak(0, "");
    // An empty reference list is malformed. The helper ends with status 64 and never starts
    // flatpak.
    EXPECT_EQ(uninstall({}).status, 64);
    EXPECT_FALSE(fs::exists(TestEnvironment::current().tmp() / "flatpak.args"));
    const auto run = uninstall({"app/org.kxp.Hello/x86_64/stable", "--system", "app/org.kxp.Other/x86_64/stable"});
    EXPECT_EQ(run.status, 1);
    // The refused reference in the middle does not stop the third one, but it makes the whole
    // run's status 1.
    EXPECT_EQ(run.output, "ok\nrefused: not an application reference\nok\n");
    EXPECT_EQ(arguments(), "uninstall\n--system\n--noninteractive\napp/org.kxp.Hello/x86_64/stable\n"
                           "uninstall\n--system\n--noninteractive\napp/org.kxp.Other/x86_64/stable\n");
}
