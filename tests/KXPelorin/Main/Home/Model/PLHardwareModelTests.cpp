/*
 * Checks the hardware report model. Each entry turns name and value pairs into display lines. The
 * model joins entries into CRLF text, and saving writes that text to a file. The shared instance
 * collects nothing in this environment, so the save tests expect an empty file.
 */
#include "KXPelorin/Main/Home/Model/PLHardwareModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::TestEnvironment;

namespace {
// Reads the file as raw bytes, so an empty file gives an empty string and no line ends are
// translated.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

// setObject on a key that already exists keeps the last value (8) and adds no line. Only
// addMetricsWithName entries become lines, each joined by the full-width colon U+FF1A.
TEST(PLHardwareMetrics, LinesUseTheFullWidthColonInTheOrderAdded) {
    PLHardwareMetrics entry;
    entry.addMetricsWithName("型号", "ThinkPad");
    entry.addMetricsWithName("内存", "16 GB");
    entry.setObject(4, "cores");
    entry.setObject(8, "cores");
    EXPECT_EQ(entry.metricsList(), QStringList({"型号：ThinkPad", "内存：16 GB"}));
    EXPECT_EQ(entry.metrics().value("cores").toInt(), 8);
    EXPECT_FALSE(entry.isExpand);
    EXPECT_TRUE(entry.type.isEmpty());
}

TEST(PLHardwareModel, TextJoinsLinesAndEndsEveryEntryWithABlankLine) {
    PLHardwareMetrics first;
    first.addMetricsWithName("a", "1");
    first.addMetricsWithName("b", "2");
    PLHardwareMetrics second;
    second.addMetricsWithName("c", "3");
    PLHardwareMetrics empty;
    // The lines of an entry are joined by CRLF and every entry is then followed by two CRLFs.
    // "a：1\r\nb：2" gains "\r\n\r\n", "c：3" becomes "c：3\r\n\r\n", and the empty entry adds only
    // "\r\n\r\n".
    EXPECT_EQ(PLHardwareModel::metricsString({first, second, empty}),
              "a：1\r\nb：2\r\n\r\nc：3\r\n\r\n\r\n\r\n");
    // No entries gives an empty string, not a lone separator.
    EXPECT_EQ(PLHardwareModel::metricsString({}), "");
}

TEST(PLHardwareModel, TheSharedModelCollectsNothing) {
    auto& model = PLHardwareModel::shareModel();
    EXPECT_EQ(&model, &PLHardwareModel::shareModel());
    EXPECT_TRUE(model.metrics().isEmpty());
    EXPECT_TRUE(model.metricsString().isEmpty());
    EXPECT_TRUE(model.getDisks().isEmpty());
    EXPECT_FALSE(model.getDiskProperties("/dev/sda").has_value());
    EXPECT_TRUE(model.hardWareVendorWithHardwareModel("MacBookPro18,1").isNull());
}

TEST(PLHardwareModel, SavingReplacesTheFileWholeAndLeavesNoTemporaryBehind) {
    const fs::path dir = TestEnvironment::current().tmp() / "hardware-metrics";
    fs::create_directories(dir);
    const fs::path target = dir / "metrics.txt";
    // The old text lets the test see that the file is replaced rather than appended to; with an
    // empty model the result must be empty.
    std::ofstream(target) << "old report";
    QString error;
    ASSERT_TRUE(PLHardwareModel::shareModel().saveMetricsToFile(QString::fromStdString(target.string()), &error))
        << error.toStdString();
    EXPECT_EQ(contents(target), "");
    // Only the target is left in the folder, so any temporary file used while saving is gone after
    // success.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(PLHardwareModel, SavingIntoAMissingFolderFailsWithAReason) {
    // The parent folder is never created, so the save must fail, fill the error text and create no
    // target.
    const fs::path target = TestEnvironment::current().tmp() / "no-such-folder" / "metrics.txt";
    QString error;
    EXPECT_FALSE(PLHardwareModel::shareModel().saveMetricsToFile(QString::fromStdString(target.string()), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(fs::exists(target));
}
