/*
 * Adapts the overview's memory card for the popover. It gives the bar a darker track, hides the
 * title and left-aligns the percentage. The list leaves out the main application, the release
 * message is the card's own, and the card background is the shared one. Every child's geometry is
 * derived from the current width in resizeEvent.
 */
#include "PLTrayMemoryView.h"

#include "KXPelorin/Main/Common/View/PLLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorinLib/Hardware/ProcessStatisticsViewModel.h"
#include "KXPelorinMenu/Views/PLBaseGradientView.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Extension/NSBundleExtension.h"

PLTrayMemoryView::PLTrayMemoryView(QWidget* parent) : PLMemoryView(28, parent) {
    progressView()->setTrackColor(PLColor::pl_color(0x1D2B40));
    // The card has no title; the percentage leads.
    titleLabel()->hide();
    progressValueLabel()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    resize(346, 220);
}

bool PLTrayMemoryView::listsProcess(const Model& model) const {
    // The main application is left out by its display name.
    const auto mainName = NSBundleExtension::pl_mainAppName();
    return model->name() != mainName;
}

QString PLTrayMemoryView::releasedTips(const QString& amount) const {
    return QStringLiteral("本次清理 %1 内存").arg(amount);
}

void PLTrayMemoryView::paintEvent(QPaintEvent*) { PLBaseGradientView::paintCard(this); }

void PLTrayMemoryView::resizeEvent(QResizeEvent*) {
    const int w = width();
    // For the 346-pixel width set in the constructor, the label is 274 wide and the 36-pixel
    // button starts at 298. Both sides then keep a 12-pixel margin, as the bar does.
    progressValueLabel()->setGeometry(12, 8, w - 72, 30);
    releaseButton()->setGeometry(w - 48, 6, 36, 36);
    progressView()->setGeometry(12, 44, w - 24, 8);
    // The table's height comes from the row height times the list length, not from the card's
    // height, so it shows every listed row.
    tableView()->setGeometry(0, 60, w, tableView()->rowHeight() * static_cast<int>(listLength));
}
