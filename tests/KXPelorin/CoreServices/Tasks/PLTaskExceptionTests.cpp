/*
 * Tests PLTaskException and two raw-value converters. An exception starts with only its code and
 * description, and its failed files and error are optional and set afterwards. setFailures records
 * one error per file, looked up by object identity through errorForFile, while setFailedFiles
 * replaces the list and drops those errors. The last two tests pin the integer ranges that
 * PLTaskStatusFromRaw and PLTaskErrorCodeFromRaw accept.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskInterfaces.h"

TEST(PLTaskException, StartsWithItsCodeAndDescriptionAndNoFilesOrError) {
    // Three different codes show that the starting state does not depend on the code.
    for (auto code : {PLTaskErrorCode::removeFailed, PLTaskErrorCode::scriptFailed, PLTaskErrorCode::authCancelled}) {
        // The description holds non-ASCII characters and must come back unchanged.
        PLTaskException exception(code, "描述 text");
        EXPECT_EQ(exception.code(), code);
        EXPECT_EQ(exception.desc(), "描述 text");
        EXPECT_FALSE(exception.failedFiles().has_value());
        EXPECT_FALSE(exception.error().has_value());
    }
}

TEST(PLTaskException, TakesTheFailedFilesAndTheErrorAfterConstruction) {
    PLTaskException exception(PLTaskErrorCode::removeFailed, "Permission denied");
    auto file = std::make_shared<PLFileObject>("/nowhere/a.txt");
    exception.setFailedFiles(PLTaskException::FileList{file});
    // fromErrno with EACCES is expected to give platform::kNoPermissionErrorCode, not the raw
    // errno value.
    exception.setError(platform::Error::fromErrno(EACCES, "/nowhere/a.txt"));
    ASSERT_TRUE(exception.failedFiles().has_value());
    ASSERT_EQ(exception.failedFiles()->size(), 1u);
    EXPECT_EQ(exception.failedFiles()->front(), file);
    ASSERT_TRUE(exception.error().has_value());
    EXPECT_EQ(exception.error()->code, platform::kNoPermissionErrorCode);
}

TEST(PLTaskException, KeepsEachFailedFilesOwnError) {
    PLTaskException exception(PLTaskErrorCode::removeFailed, "2 failed");
    auto denied = std::make_shared<PLFileObject>("/nowhere/denied");
    auto busy = std::make_shared<PLFileObject>("/nowhere/busy");
    auto removed = std::make_shared<PLFileObject>("/nowhere/removed");
    // The same path in another object is another file.
    auto sameName = std::make_shared<PLFileObject>("/nowhere/denied");
    // Each pair joins a file object to its own error, and the order of the pairs is kept in both
    // failedFiles and failures.
    exception.setFailures({{denied, platform::Error::fromErrno(EACCES)}, {busy, platform::Error::fromErrno(EBUSY)}});

    ASSERT_TRUE(exception.failedFiles().has_value());
    EXPECT_EQ(*exception.failedFiles(), (PLTaskException::FileList{denied, busy}));
    ASSERT_EQ(exception.failures().size(), 2u);
    EXPECT_EQ(exception.failures()[1].file, busy);
    EXPECT_EQ(exception.errorForFile(denied.get())->code, platform::kNoPermissionErrorCode);
    // EBUSY keeps its raw errno value, unlike EACCES, which maps to kNoPermissionErrorCode.
    EXPECT_EQ(exception.errorForFile(busy.get())->code, EBUSY);
    EXPECT_FALSE(exception.errorForFile(removed.get()));
    // The lookup is by pointer, so an object with an equal path but a different address finds
    // nothing.
    EXPECT_FALSE(exception.errorForFile(sameName.get()));

    // Files set without their errors leave none behind.
    exception.setFailedFiles(PLTaskException::FileList{removed});
    EXPECT_TRUE(exception.failures().empty());
    EXPECT_FALSE(exception.errorForFile(denied.get()));
}

// Only 0, 1 and 2 convert, and anything outside that range gives nullopt.
TEST(PLTaskStatus, ConvertsOnlyItsThreeRawValues) {
    EXPECT_EQ(PLTaskStatusFromRaw(0), PLTaskStatus::ready);
    EXPECT_EQ(PLTaskStatusFromRaw(1), PLTaskStatus::running);
    EXPECT_EQ(PLTaskStatusFromRaw(2), PLTaskStatus::finished);
    EXPECT_EQ(PLTaskStatusFromRaw(3), std::nullopt);
    EXPECT_EQ(PLTaskStatusFromRaw(-1), std::nullopt);
}

// 0 to 4 map in declaration order, and 5 and -1 give nullopt.
TEST(PLTaskErrorCode, ConvertsRawValuesZeroToFourOnly) {
    EXPECT_EQ(PLTaskErrorCodeFromRaw(0), PLTaskErrorCode::none);
    EXPECT_EQ(PLTaskErrorCodeFromRaw(1), PLTaskErrorCode::removeFailed);
    EXPECT_EQ(PLTaskErrorCodeFromRaw(2), PLTaskErrorCode::scriptFailed);
    EXPECT_EQ(PLTaskErrorCodeFromRaw(3), PLTaskErrorCode::authCancelled);
    EXPECT_EQ(PLTaskErrorCodeFromRaw(4), PLTaskErrorCode::unknown);
    EXPECT_EQ(PLTaskErrorCodeFromRaw(5), std::nullopt);
    EXPECT_EQ(PLTaskErrorCodeFromRaw(-1), std::nullopt);
}
