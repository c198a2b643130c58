#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/Bundle.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

using testing::HasSubstr;
using testing::Not;

namespace {

}  // namespace

TEST(PLFilePermissionLocalization, BundleHasTheHintAndTheDisplayNameInEveryLanguage) {
    const platform::Bundle bundle(kxptest::TestEnvironment::bundleDir() / "KXPelorin.app");
    const struct {
        const char* key;
        const char* table;
    } texts[] = {{"auth.path.title", "Localizable"}, {"CFBundleDisplayName_M", "InfoPlist"}};

    for (const char* language : {"en", "zh-Hans"}) {
        for (const auto& text : texts) {
            SCOPED_TRACE(std::string(language) + " " + text.key);
            const std::string value = bundle.localizedString(text.key, text.table, language);
            EXPECT_NE(value, text.key);
            EXPECT_FALSE(value.empty());
        }
        // The hint is filled with the application's name alone.
        const std::string hint = bundle.localizedString("auth.path.title", "Localizable", language);
        EXPECT_EQ(kxptest::occurrences(hint, "%"), 1u) << language;
        EXPECT_EQ(kxptest::occurrences(hint, "%@"), 1u) << language;
        EXPECT_EQ(bundle.localizedString("CFBundleDisplayName_M", "InfoPlist", language), "KXPelorin") << language;
    }
}

TEST(PLFilePermissionLocalization, HintNamesTheApplicationInEveryLanguage) {
    for (const char* locale : {"en_US.UTF-8", "zh_CN.UTF-8"}) {
        SCOPED_TRACE(locale);
        setenv("LANG", locale, 1);
        const std::string hint = PLFilePermission().hintMessageForOpenPanel;
        EXPECT_THAT(hint, HasSubstr("KXPelorin"));
        EXPECT_THAT(hint, Not(HasSubstr("%@")));
        EXPECT_NE(hint, "auth.path.title");
    }
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_THAT(PLFilePermission().hintMessageForOpenPanel, HasSubstr("permission"));
    setenv("LANG", "zh_CN.UTF-8", 1);
    EXPECT_THAT(PLFilePermission().hintMessageForOpenPanel, HasSubstr("授权"));
}
