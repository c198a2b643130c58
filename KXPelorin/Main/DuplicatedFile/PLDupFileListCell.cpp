/*
 * Builds the rows of the group list: icon, name and size, and a tag that counts the group's
 * selected copies against all its copies. setModel reads the group into the labels and tag.
 * Highlight and hover change only the background tint, and the tint is restyled only when its
 * colour changes. layOutForRender activates the layouts from the innermost out, so geometry is
 * settled before the cell is rendered.
 */
#include "PLDupFileListCell.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "PLDupFileIcon.h"
#include "PLDupFileText.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"

namespace {

// Makes a centred white label in the 12 point system font, used for every number in the tag.
PLLabel* small(QWidget* parent) {
    auto* label = PLLabel::pl_label(parent);
    label->setFont(PLFont::systemFont(12));
    label->setAlignment(Qt::AlignCenter);
    label->setTextColor(Qt::white);
    return label;
}

}  // namespace

PLDupFileCellTagView::PLDupFileCellTagView(QWidget* parent) : QWidget(parent) {
    // The tag holds two pills: view1 for the selected and total pair, view2 for a lone count. Both
    // stay hidden until setTagValue picks one.
    setFixedHeight(22);
    setMinimumWidth(24);
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // The loop goes over the addresses of the two members, so both pills are created and styled
    // alike.
    for (auto** view : {&view1, &view2}) {
        *view = new QWidget(this);
        (*view)->setAttribute(Qt::WA_StyledBackground);
        (*view)->setStyleSheet(QStringLiteral("background: rgba(255,255,255,26); border-radius: 4px;"));
        (*view)->hide();
        stack->addWidget(*view);
    }
    // Both numbers of the pair and their divider line belong to view1.
    leftLabel = small(view1);
    rightLabel = small(view1);
    line = new QWidget(view1);
    line->setFixedSize(1, 12);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,51);"));
    auto* pair = new QHBoxLayout(view1);
    pair->setContentsMargins(4, 0, 4, 0);
    pair->setSpacing(4);
    pair->addWidget(leftLabel);
    pair->addWidget(line, 0, Qt::AlignVCenter);
    pair->addWidget(rightLabel);
    valueLabel = small(view2);
    auto* single = new QHBoxLayout(view2);
    single->setContentsMargins(6, 0, 6, 0);
    single->addWidget(valueLabel);
}

QString PLDupFileCellTagView::countText(int count) {
    // Counts of 100 and more show as "99+": 250 gives "99+", while 99 gives "99".
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

void PLDupFileCellTagView::setTagValue(std::optional<std::pair<int, int>> value) {
    // No value hides both pills.
    if (!value) {
        view1->hide();
        view2->hide();
        return;
    }
    const auto [selected, copies] = *value;
    // With nothing selected only the total shows: (0, 5) gives "5". Some selected gives a green
    // pair, such as (2, 5). All selected gives an amber pair, such as (5, 5). More selected than
    // copies hides both.
    if (selected == 0) {
        view1->hide();
        view2->show();
        valueLabel->setText(countText(copies));
    } else if (selected < copies) {
        view1->show();
        view2->hide();
        leftLabel->setTextColor(QColor(0x00, 0xDA, 0x4A));
        leftLabel->setText(countText(selected));
        rightLabel->setText(countText(copies));
    } else if (selected == copies) {
        view1->show();
        view2->hide();
        leftLabel->setTextColor(QColor(0xFF, 0xB3, 0x19));
        leftLabel->setText(countText(selected));
        // selected equals copies here, so both sides show the same number.
        rightLabel->setText(countText(selected));
    } else {
        view1->hide();
        view2->hide();
    }
}

PLDupFileListCell::PLDupFileListCell(QWidget* parent) : QWidget(parent) {
    auto* outer = new QHBoxLayout(this);
    // The 4 pixel margins above and below around the 60 pixel background make the cell 68 high.
    outer->setContentsMargins(16, 4, 16, 4);
    backgroundView = new QWidget(this);
    backgroundView->setObjectName(QStringLiteral("rowBackground"));
    backgroundView->setAttribute(Qt::WA_StyledBackground);
    backgroundView->setFixedHeight(60);
    outer->addWidget(backgroundView);
    auto* row = new QHBoxLayout(backgroundView);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    iconImageView = new QLabel(backgroundView);
    iconImageView->setFixedSize(32, 32);
    iconImageView->setScaledContents(true);
    row->addWidget(iconImageView);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    tileLabel = PLLabel::pl_label(backgroundView);
    tileLabel->setFont(PLFont::systemFont(14));
    tileLabel->setTextColor(Qt::white);
    tileLabel->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    sizeLabel = PLLabel::pl_label(backgroundView);
    sizeLabel->setFont(PLFont::systemFont(14));
    sizeLabel->setTextColor(QColor(255, 255, 255, 173));
    texts->addStretch(1);
    texts->addWidget(tileLabel);
    texts->addWidget(sizeLabel);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    row->addSpacing(76 - 24);
    selectTagView = new PLDupFileCellTagView(backgroundView);
    row->addWidget(selectTagView);
    // Sets the first background before any model or hover state is known.
    tint();
}

void PLDupFileListCell::setModel(std::shared_ptr<PLDupFileModel> model) {
    // A null model is stored, but setDataForContentView then returns early, and the labels keep
    // the previous group's text.
    model_ = std::move(model);
    setDataForContentView();
}

void PLDupFileListCell::setDataForContentView() {
    if (!model_) return;
    // The highlight is read from the group on every refresh, so a reused cell cannot keep another
    // group's tint.
    isHlight_ = model_->isHlight();
    tint();
    // A name is plain text, never markup.
    tileLabel->setTextFormat(Qt::PlainText);
    tileLabel->setText(QString::fromStdString(model_->fileName()));
    sizeLabel->setText(dupfile::sizeText(model_->fileSize()));
    iconImageView->setPixmap(dupfile::iconFor(model_->file().get(), QSize(32, 32)));
    // The tag gets the number of selected copies against the number of all the group's items.
    selectTagView->setTagValue(std::make_pair(static_cast<int>(model_->selectedFiles().size()),
                                              static_cast<int>(model_->items().size())));
}

void PLDupFileListCell::layOutForRender() {
    const auto children = findChildren<QWidget*>();
    // findChildren lists parents before their children: walk it backwards.
    for (auto child = children.crbegin(); child != children.crend(); ++child)
        if (QLayout* own = (*child)->layout(); own && !(*child)->isHidden()) own->activate();
    // The cell's own layout goes last, after every child's size is known.
    if (QLayout* own = layout()) own->activate();
}

void PLDupFileListCell::setIsHlight(bool value) {
    // A repeat of the current value changes nothing.
    if (value == isHlight_) return;
    isHlight_ = value;
    tint();
}

void PLDupFileListCell::setIsHovered(bool value) {
    // Every call reaches tint, which drops the restyle when the colour is unchanged.
    isHovered_ = value;
    tint();
}

void PLDupFileListCell::tint() {
    // Highlight wins over hover: a highlighted row under the mouse stays green.
    const QString colour = isHlight_    ? QStringLiteral("rgba(0,218,74,38)")
                           : isHovered_ ? QStringLiteral("rgba(255,255,255,13)")
                                        : QStringLiteral("transparent");
    // The list paints every row through one cell: restyling it for each row costs a frame.
    if (colour == tint_) return;
    tint_ = colour;
    backgroundView->setStyleSheet(
        QStringLiteral("#rowBackground { background: %1; border-radius: 8px; }").arg(colour));
}
