/*
 * Checks that PLRemovalReason::text turns a removal failure into a short reason in the language
 * currently set. Each case pairs an error with its expected English and Chinese wording. The
 * errors come from removal statuses, errno values, the privileged helper's text lines, a script
 * that fails to start, a file owned by another user, and another module's own domain. Every case
 * runs in both languages, and the text must never contain the error's domain or the path the error
 * carries.
 */
#include "KXPelorin/Utils/Tools/PLRemovalReason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "PLLib/Utility/Localize.h"
#include "Platform/Elevator.h"
#include "Platform/FileManager.h"
#include "Platform/UserScriptTask.h"

using platform::Error;
using platform::removal::Status;

namespace {

// Every status error carries the same path under /home, so the test can check that no path leaks
// into the text.
Error removalError(Status status) { return platform::removalError({status, 0, {}}, "/home/u/.cache/x"); }
// Wraps a line as the helper would send it, in the elevator domain with code 1. The expected texts
// show that the "failed: " or "refused: " prefix and any trailing "(at ...)" are left out.
Error helper(const std::string& line) { return Error{platform::kElevatorErrorDomain, 1, line}; }

struct Case {
    Error error;
    std::string en;
    std::string zh;
};

// A function-local static, built once on first use and shared by both language passes.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {removalError(Status::changed), "changed since the scan", "扫描后已更改"},
        {removalError(Status::mountPoint), "another file system is mounted here; it was left in place",
         "此处挂载了另一个文件系统，已保留原样"},
        {removalError(Status::linkInPath), "a folder in the path is a symbolic link", "路径中的某个文件夹是符号链接"},
        {removalError(Status::notFolderInPath), "a folder in the path is not a folder", "路径中的某一项不是文件夹"},
        {removalError(Status::immutable), "the file is immutable", "文件被设为不可更改"},
        {removalError(Status::tooDeep), "its folders are nested too deeply to remove", "其文件夹层级过深，无法移除"},
        {removalError(Status::tooDeepPartly), "it was partly removed: folders nested deeper than 2048 levels stay",
         "已部分移除：嵌套超过 2048 层的文件夹仍保留"},
        {Error::fromErrno(EACCES, "/x"), "you do not have the rights to remove it", "您没有移除它的权限"},
        {Error::fromErrno(ENOENT, "/x"), "it is no longer there", "它已不存在"},
        {Error::fromErrno(EROFS, "/x"), "read-only file system", "只读文件系统"},
        {Error::fromErrno(EIO, "/x"), "the disk could not be read or written", "磁盘读写出错"},
        {Error::fromErrno(EBUSY, "/x"), "it is in use", "它正在使用中"},
        // An errno without a phrase of its own: the system's words, still no number.
        {Error::fromErrno(EHOSTDOWN, "/x"), "the system reported: host is down", "系统报告：host is down"},
        // The privileged helper's answers: the module's reasons and strerror's, its own refusals.
        {helper("failed: changed since the scan"), "changed since the scan", "扫描后已更改"},
        {helper("failed: another file system is mounted here; it was left in place (at \"mnt\")"),
         "another file system is mounted here; it was left in place", "此处挂载了另一个文件系统，已保留原样"},
        {helper("failed: it was partly removed: folders nested deeper than 2048 levels stay (at \"d/d/\u2026/d/d\")"),
         "it was partly removed: folders nested deeper than 2048 levels stay", "已部分移除：嵌套超过 2048 层的文件夹仍保留"},
        {helper("refused: a folder in the path is a symbolic link"), "a folder in the path is a symbolic link",
         "路径中的某个文件夹是符号链接"},
        {helper("failed: Read-only file system"), "read-only file system", "只读文件系统"},
        {helper("refused: outside the folders this program may remove as administrator"),
         "outside the folders this program may remove as administrator", "不在本程序可以管理员权限移除的文件夹中"},
        {helper(platform::kElevationUnavailable), "administrator rights cannot be asked for on this system",
         "此系统上无法请求管理员权限"},
        {helper("failed: the package manager reported an error"),
         "administrator rights could not remove it: the package manager reported an error",
         "以管理员权限也未能移除：the package manager reported an error"},
        {Error{platform::kUserScriptTaskErrorDomain, 127, "the script could not start"}, "the removal could not run",
         "移除未能运行"},
        {Error{PLRemovalReason::kOwnedByAnotherUserDomain, 1, "/home/v/x: belongs to another user"},
         "it belongs to another user", "它属于其他用户"},
        // Another module's own words stay as they are.
        {Error{"com.orb.solvane.Flatpak", 1, "error: org.kxp.Hello is running"}, "error: org.kxp.Hello is running",
         "error: org.kxp.Hello is running"},
    };
    return all;
}

}  // namespace

TEST(PLRemovalReason, EveryReasonIsToldInWordsOfTheLanguageInForce) {
    // Called before the first language is set in this test.
    Localize::onLanguageChanged();
    for (const char* language : {"en", "zh-Hans"}) {
        Localize::setCurrentLanguage(language);
        const bool english = std::string(language) == "en";
        for (const auto& c : cases()) {
            SCOPED_TRACE(c.error.description());
            const std::string told = PLRemovalReason::text(c.error);
            EXPECT_EQ(told, english ? c.en : c.zh) << language;
            // The domain is never shown, not even for the other module's error, whose own message
            // is kept word for word.
            EXPECT_EQ(told.find(c.error.domain), std::string::npos) << "never the error's domain";
            // The path given to removalError and the one in the other-user message both start with
            // /home.
            EXPECT_EQ(told.find("/home"), std::string::npos) << "never the path the message carries";
        }
    }
    // Switches back to English after both passes.
    Localize::setCurrentLanguage("en");
}
