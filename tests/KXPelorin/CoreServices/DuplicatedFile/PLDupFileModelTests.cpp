/*
 * Checks the two small observable models: a duplicate group built around one file, and the filter
 * entry used in the category strip. A new group holds only its file and a creation time taken from
 * the clock, with every other field blank until the view model fills it in. Its observed
 * properties notify on every assignment, even an unchanged one, while display fields notify
 * nothing. Filter entries report only isChecked, passing the new value.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DupFileModelFixtures.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "Platform/Clock.h"
#include "support/FakeClock.h"

using Property = PLDupFileModel::ObservedProperty;

TEST(PLDupFileModel, StartsEmptyExceptItsFileAndCreationTime) {
    // The fake clock exists before the group, so the group's creation time and the expectation
    // read the same clock.
    kxptest::FakeClock clock;
    auto file = kxptest::memoryCopy("/a/photo.jpg", 10);
    PLDupFileModel group(file);
    EXPECT_EQ(group.file(), file);
    EXPECT_TRUE(group.fileName().empty());
    EXPECT_TRUE(group.filePath().empty());
    EXPECT_EQ(group.fileSize(), 0u);
    EXPECT_EQ(group.fileType(), PLFileType::other);
    EXPECT_EQ(group.lastUsedDate().secondsSince1970, clock.secondsSince1970());
    EXPECT_TRUE(group.items().empty());
    EXPECT_TRUE(group.selectedFiles().empty());
    EXPECT_FALSE(group.isHlight());
    EXPECT_FALSE(group.isChecked());
    EXPECT_FALSE(group.isRemoved());
    EXPECT_FALSE(group.isFailed());
    EXPECT_FALSE(group.removeError());
}

TEST(PLDupFileModel, ObservableFieldsNotifyEveryAssignmentEvenWithoutChange) {
    PLDupFileModel group(kxptest::memoryCopy("/a/x.txt", 1));
    std::vector<Property> heard;
    // Each observer records the property it was registered for, so the list shows which setters
    // notify and in what order.
    for (auto property : {Property::isHlight, Property::items, Property::isChecked, Property::selectedFiles,
                          Property::isRemoved, Property::isFailed, Property::removeError})
        group.addObserver(property, [&heard, property] { heard.push_back(property); });

    group.setIsHlight(false);
    // A second identical assignment must notify again.
    group.setIsHlight(false);
    group.setItems({});
    group.setIsChecked(false);
    group.setSelectedFiles({});
    group.setIsRemoved(false);
    group.setIsFailed(false);
    group.setRemoveError(std::nullopt);
    EXPECT_EQ(heard, (std::vector<Property>{Property::isHlight, Property::isHlight, Property::items, Property::isChecked,
                                            Property::selectedFiles, Property::isRemoved, Property::isFailed,
                                            Property::removeError}));
}

TEST(PLDupFileModel, DisplayFieldsNotifyNothingAndRemovedObserversAreSilent) {
    PLDupFileModel group(kxptest::memoryCopy("/a/x.txt", 1));
    int heard = 0;
    auto token = group.addObserver(Property::isHlight, [&heard] { ++heard; });
    // Name and size setters have no observers, so only the isHlight change below is heard.
    group.setFileName("x.txt");
    group.setFileSize(5);
    group.setIsHlight(true);
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(group.isHlight());
    // After removal by the returned token, later changes reach no observer.
    group.removeObserver(token);
    group.setIsHlight(false);
    EXPECT_EQ(heard, 1);
}

TEST(PLDupFileFilterModel, StartsEmptyAndOnlyIsCheckedNotifies) {
    PLDupFileFilterModel entry;
    EXPECT_TRUE(entry.title().empty());
    EXPECT_TRUE(entry.icon().empty());
    EXPECT_TRUE(entry.items().empty());
    EXPECT_EQ(entry.size(), 0.0);
    EXPECT_EQ(entry.fileType(), PLFileType::other);
    EXPECT_FALSE(entry.isHlight());
    EXPECT_FALSE(entry.isChecked());

    std::vector<bool> heard;
    entry.addIsCheckedObserver([&heard](bool value) { heard.push_back(value); });
    entry.setIsHlight(true);
    entry.setIsChecked(true);
    // Assigning true again notifies again, with the value.
    entry.setIsChecked(true);
    EXPECT_EQ(heard, (std::vector<bool>{true, true}));
}

TEST(PLDupFileFilterModel, ClearDataEmptiesItemsAndLeavesAnEmptyEntryUnchanged) {
    PLDupFileFilterModel section;
    // Clearing an entry that is already empty must change nothing.
    section.clearData();
    EXPECT_TRUE(section.items().empty());
    section.setItems({std::make_shared<PLDupFileFilterModel>(), std::make_shared<PLDupFileFilterModel>()});
    section.setTitle("Folder");
    // clearData drops only the items; the title survives.
    section.clearData();
    EXPECT_TRUE(section.items().empty());
    EXPECT_EQ(section.title(), "Folder");
}
