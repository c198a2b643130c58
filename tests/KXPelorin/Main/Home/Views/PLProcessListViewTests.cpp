/*
 * Tests how the process table removes a row. With animations on, the row leaves rows() at once,
 * folds in place while the row below slides up for slideMilliseconds, and is deleted at the end. A
 * reload during the slide ends it first, and with animations scaled to 0 the row goes at once.
 * ScaleGuard sets the global animation scale for one test, and ShownCard builds a shown memory
 * card over a filled process table.
 */
#include "KXPelorin/Main/Home/Views/PLProcessListView.h"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <string>
#include <vector>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Home/Views/PLMemoryView.h"
#include "KXPelorinLib/Hardware/HostFixture.h"
#include "tests/KXPelorin/Main/Home/ProcessTableFixture.h"

namespace {

class ScaleGuard {
public:
    // The previous global scale is restored in the destructor, so later tests do not inherit this
    // one.
    explicit ScaleGuard(double factor) : saved_(AnimationScale::get()) { AnimationScale::set(factor); }
    ~ScaleGuard() { AnimationScale::set(saved_); }

private:
    double saved_;
};

// Rows deleted with deleteLater only vanish when DeferredDelete events are dispatched, so the
// QPointer checks need this flush.
void flushDeletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A shown memory card listing these processes.
struct ShownCard {
    // scale is declared first, so the factor is in force before the table is filled and the card
    // is built, and it is restored only after the card is destroyed.
    ShownCard(double factor, const std::vector<std::string>& names) : scale(factor) {
        kxptest::fillProcessTable(host, names);
        memory.resize(400, 280);
        memory.show();
        memory.updateProcess(QString());
    }
    ScaleGuard scale;
    kxptest::HostFixture host;
    PLMemoryView memory;
};

}  // namespace

TEST(PLProcessTableView, ARemovedRowSlidesUpAndIsGoneAtTheEnd) {
    ShownCard card(1, {"A", "B", "C"});
    auto* table = card.memory.tableView();
    ASSERT_EQ(table->rows().size(), 3u);
    const int h = table->rowHeight();
    QPointer<PLSoftItemCellView> gone = table->rows()[0];
    QPointer<PLSoftItemCellView> next = table->rows()[1];
    const QRect start = gone->geometry();
    ASSERT_EQ(next->y(), h);

    table->removeRow(0);
    EXPECT_EQ(table->rows().size(), 2u) << "the list drops the row at once";
    QAbstractAnimation* slide = table->removalAnimation();
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->totalDuration(), PLProcessTableView::slideMilliseconds);

    // Halfway through, the removed row keeps its top but has a height between 0 and its start, and
    // the next row is between 0 and h.
    slide->setCurrentTime(slide->totalDuration() / 2);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->y(), start.y());
    EXPECT_GT(gone->height(), 0);
    EXPECT_LT(gone->height(), start.height()) << "the row folds up";
    EXPECT_GT(next->y(), 0);
    EXPECT_LT(next->y(), h) << "the row below moves up";

    slide->setCurrentTime(slide->totalDuration());
    flushDeletions();
    EXPECT_FALSE(gone) << "the folded row is gone at the end";
    EXPECT_EQ(table->removalAnimation(), nullptr);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->y(), 0);
    // rows()[1] is the former third row, now one row height down.
    EXPECT_EQ(table->rows()[1]->y(), h);
}

TEST(PLProcessTableView, AReloadDuringTheSlideEndsItFirst) {
    ShownCard card(1, {"A", "B", "C"});
    PLMemoryView& memory = card.memory;
    QPointer<PLSoftItemCellView> gone = memory.tableView()->rows()[2];
    memory.tableView()->removeRow(2);
    ASSERT_NE(memory.tableView()->removalAnimation(), nullptr);

    // Reloading while the slide runs ends it and deletes the folding row. The table is refilled
    // with all three processes, each at n times the row height.
    memory.updateProcess(QString());
    flushDeletions();
    EXPECT_EQ(memory.tableView()->removalAnimation(), nullptr);
    EXPECT_FALSE(gone);
    ASSERT_EQ(memory.tableView()->rows().size(), 3u);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(memory.tableView()->rows()[n]->y(), n * memory.tableView()->rowHeight());
}

TEST(PLProcessTableView, WithoutAnimationsARemovedRowGoesAtOnce) {
    // A scale of 0 turns the animation off, so removal creates no slide and the row is deleted at
    // once.
    ShownCard card(0, {"A", "B"});
    PLMemoryView& memory = card.memory;
    QPointer<PLSoftItemCellView> gone = memory.tableView()->rows()[0];
    memory.tableView()->removeRow(0);
    EXPECT_EQ(memory.tableView()->removalAnimation(), nullptr);
    flushDeletions();
    EXPECT_FALSE(gone);
    ASSERT_EQ(memory.tableView()->rows().size(), 1u);
    EXPECT_EQ(memory.tableView()->rows()[0]->y(), 0);
}
