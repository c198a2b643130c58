/*
 * Holds a scrolling column of cards made by the factory it is given. reload deletes the old cards
 * and creates one card per application, setting each card's model after the card is placed in the
 * column.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAUCardList.h"

#include <QVBoxLayout>

#include "KXPelorin/Main/Uninstall/Views/PLAUAppCard.h"
#include "KXPelorin/Main/Common/View/PLScroller.h"

PLAUCardList::PLAUCardList(std::function<PLAUAppCard*()> makeCard, QWidget* parent)
    : QScrollArea(parent), makeCard_(std::move(makeCard)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new PLScroller);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    column_ = new QVBoxLayout(page);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The trailing stretch takes the spare height. Cards are inserted before it so they stay
    // packed at the top.
    column_->addStretch(1);
    setWidget(page);
}

void PLAUCardList::reload(const std::optional<AppList>& apps) {
    for (auto* card : cards_) delete card;
    cards_.clear();
    if (!apps) return;
    for (const auto& app : *apps) {
        auto* card = makeCard_();
        column_->insertWidget(column_->count() - 1, card);
        card->setModel(app);
        cards_.push_back(card);
    }
}
