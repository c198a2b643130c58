/*
 * Builds the junk card from a ring in the upper area and a green rounded panel holding a flat,
 * white-text button. updataGarbageWithTotalFileSize switches between a filled state and an empty
 * state. updateData does nothing, so the card changes only through direct calls to that method.
 */
#include "PLTrayRubbishView.h"

#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "KXPelorinMenu/Views/PLRingProcessBar.h"
#include "KXPelorinMenu/Views/PLTrayDiskView.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"

PLTrayRubbishView::PLTrayRubbishView(QWidget* parent)
    : PLBaseGradientView(parent),
      progressView_(menu::PLRingProcessBar::cardRing(this)),
      rubbishBgView_(new RoundedPanel(this, PLColor::pl_color(0x00DA4A), 8)),
      rubbishBtn_(new QPushButton(rubbishBgView_)) {
    rubbishBtn_->setFlat(true);
    rubbishBtn_->setFont(PLFont::systemFont(12));
    QPalette palette = rubbishBtn_->palette();
    palette.setColor(QPalette::ButtonText, Qt::white);
    rubbishBtn_->setPalette(palette);
    // The card starts in the empty state, with "扫描" on the button.
    updataGarbageWithTotalFileSize(std::nullopt);
    resize(150, 170);
}

void PLTrayRubbishView::updateData(const QString&) {}

void PLTrayRubbishView::updataGarbageWithTotalFileSize(std::optional<std::uint64_t> bytes) {
    if (bytes && *bytes > 0) {
        // Decimal units up to gigabytes.
        const double size = static_cast<double>(*bytes);
        // From 1e12 bytes up, the size stays in GB with one decimal; for example, 2.5e12 bytes
        // shows "2500.0" and "GB". Smaller sizes use the disk card's value and unit converters.
        const bool terabytes = size >= 1e12;
        progressView_->setValueString(terabytes ? QString::asprintf("%.1lf", size / 1e9)
                                                : PLTrayDiskView::convertBytes(size));
        progressView_->setDetailString(terabytes ? QStringLiteral("GB") : PLTrayDiskView::convertBytesToUnit(size));
        progressView_->setProgress(1);
        rubbishBtn_->setText(QStringLiteral("清理"));
    } else {
        progressView_->setDetailString(QStringLiteral("B"));
        progressView_->setProgress(0);
        rubbishBtn_->setText(QStringLiteral("扫描"));
    }
}

void PLTrayRubbishView::resizeEvent(QResizeEvent*) {
    // The ring is centred in everything above the bottom 40 pixels. The panel is 28 high, 8 from
    // the bottom and inset 16 on each side.
    progressView_->centreIn(QRect(0, 0, width(), height() - 40));
    rubbishBgView_->setGeometry(16, height() - 36, width() - 32, 28);
    // The button is a child of the panel, so the panel's own rect fills it exactly.
    rubbishBtn_->setGeometry(rubbishBgView_->rect());
}
