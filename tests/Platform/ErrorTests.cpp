/*
 * Exercises Error, a domain, code and message triple built mainly from errno values, and Result,
 * which holds either a value or an Error. fromErrno maps EACCES and EPERM to NSCocoaErrorDomain
 * 513 and ENOENT to NSCocoaErrorDomain 4, and keeps other tested errno values in
 * NSPOSIXErrorDomain with the errno as code. The message is the optional context, then ": ", then
 * the strerror text. description() appends the domain and code in parentheses.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "Platform/Error.h"

using platform::Error;
using platform::Result;

TEST(Error, FromErrnoMapsPermissionAndMissingFileToCocoaCodes) {
    struct Case {
        int err;
        const char* domain;
        std::int64_t code;
        bool permissionDenied;
    };
    const Case cases[] = {
        {EACCES, "NSCocoaErrorDomain", 513, true},
        {EPERM, "NSCocoaErrorDomain", 513, true},
        {ENOENT, "NSCocoaErrorDomain", 4, false},
        {EIO, "NSPOSIXErrorDomain", EIO, false},
        {ENOSPC, "NSPOSIXErrorDomain", ENOSPC, false},
        {EEXIST, "NSPOSIXErrorDomain", EEXIST, false},
    };
    for (const auto& c : cases) {
        Error e = Error::fromErrno(c.err);
        EXPECT_EQ(e.domain, c.domain) << c.err;
        EXPECT_EQ(e.code, c.code) << c.err;
        EXPECT_EQ(e.isPermissionDenied(), c.permissionDenied) << c.err;
    }
    // Pins the raw value, so a POSIX code stays the errno number EIO has on the test platform, 5.
    EXPECT_EQ(Error::fromErrno(EIO).code, 5);
}

TEST(Error, MessageIsContextThenSystemText) {
    Error e = Error::fromErrno(ENOENT, "open /data/file");
    EXPECT_EQ(e.message, std::string("open /data/file: ") + std::strerror(ENOENT));
    // Without context, the message is just the system text, with no leading ": ".
    EXPECT_EQ(Error::fromErrno(EIO).message, std::strerror(EIO));
}

TEST(Error, DescriptionShowsMessageDomainAndCode) {
    Error e = Error::fromErrno(EACCES, "remove /x");
    EXPECT_EQ(e.description(), std::string("remove /x: ") + std::strerror(EACCES) + " (NSCocoaErrorDomain 513)");
    Error custom{"Custom", -7, "went wrong"};
    // The code is printed signed, so -7 keeps its minus sign.
    EXPECT_EQ(custom.description(), "went wrong (Custom -7)");
}

TEST(Error, PermissionDeniedNeedsTheCocoaDomain) {
    // The code alone does not decide: 513 counts as permission denied only together with the Cocoa
    // domain.
    EXPECT_FALSE((Error{"NSPOSIXErrorDomain", 513, ""}).isPermissionDenied());
    EXPECT_TRUE((Error{"NSCocoaErrorDomain", 513, ""}).isPermissionDenied());
}

TEST(Result, HoldsAValueOrAnError) {
    Result<std::string> good(std::string("content"));
    ASSERT_TRUE(good.ok());
    EXPECT_TRUE(static_cast<bool>(good));
    EXPECT_EQ(*good, "content");
    EXPECT_EQ(good->size(), 7u);

    Result<std::string> bad(Error::fromErrno(ENOENT, "read"));
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, 4);

    // Result also holds move-only values, reached through double dereference.
    Result<std::unique_ptr<int>> moveOnly(std::make_unique<int>(3));
    ASSERT_TRUE(moveOnly.ok());
    EXPECT_EQ(**moveOnly, 3);
}

TEST(Result, VoidResultIsOkUnlessGivenAnError) {
    // A default-constructed void Result means success.
    Result<void> done;
    EXPECT_TRUE(done.ok());
    Result<void> failed(Error::fromErrno(EPERM));
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(static_cast<bool>(failed));
    EXPECT_TRUE(failed.error().isPermissionDenied());
}
