/*
 * Builds one release-note row: a small dot image on the left and a wrapping text label beside it,
 * set in a horizontal layout. setUpdateLog keeps the stored text and the label's text in step.
 */
#include "PLUpdateInfoCell.h"

#include <QHBoxLayout>
#include <QPixmap>

#include "KXPelorin/Main/Home/Views/PLCardLabels.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"

PLUpdateInfoCell::PLUpdateInfoCell(QWidget* parent)
    : QWidget(parent),
      infoLabel_(PLCardLabels::label(this, PLFont::systemFont(16), PLColor::pl_color(0xFFFFFF, 0.88))),
      dotIconImageView_(new QLabel(this)) {
    dotIconImageView_->setPixmap(QPixmap::fromImage(PLImage::named("icon_tray_dot")));
    dotIconImageView_->setFixedSize(6, 24);
    dotIconImageView_->setScaledContents(true);
    infoLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    infoLabel_->setWordWrap(true);
    // Caps the text at 454 points wide, so a long note wraps onto more lines instead of widening
    // the row.
    infoLabel_->setMaximumWidth(454);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 4, 8, 4);
    layout->setSpacing(8);
    // The dot's top sits 2 points above the label's.
    layout->addWidget(dotIconImageView_, 0, Qt::AlignTop);
    // Stretch factor 1 gives the label all spare width, while the dot keeps its fixed 6-by-24
    // size.
    layout->addWidget(infoLabel_, 1, Qt::AlignVCenter);
}

void PLUpdateInfoCell::setUpdateLog(const QString& log) {
    // The same text returns early, so the label is not set again.
    if (log == updateLog_) return;
    updateLog_ = log;
    infoLabel_->setText(log);
}
