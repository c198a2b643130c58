/*
 * The processor card shows the brand name, set once at construction, and a usage ring that
 * updateData refreshes. It also holds the process list of the base card, ordered by ranksBefore.
 */
#include "PLCpuView.h"

#include "KXPelorin/Main/Common/View/PLRingProcessBar.h"
#include "KXPelorin/Main/Home/Views/PLCardLabels.h"
#include "KXPelorinLib/Hardware/CpuSpecificationsViewModel.h"
#include "KXPelorinLib/Hardware/ProcessStatisticsViewModel.h"
#include "KXPelorinLib/Hardware/ProcessorStatisticsViewModel.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"

PLCpuView::PLCpuView(QWidget* parent)
    : PLProcessListCard(PLSoftItemCellView::cpuCell, 30, parent),
      cpuLabel_(PLCardLabels::label(this, PLFont::boldSystemFont(16), PLColor::pl_color(0xFFFFFF))),
      progressIndicator_(new PLRingProcessBar(QRect(0, 0, 150, 150), this)) {
    cpuLabel_->setText(QString::fromStdString(CpuSpecificationsViewModel::sharedInstance().brandString()));
    progressIndicator_->setShouldFlip(true);
    progressIndicator_->setLineWidth(12);
    progressIndicator_->setStartAngle(260);
    progressIndicator_->setEndAngle(0);
    progressIndicator_->setDetailString(PLCardLabels::overview("overview.cpu"));
    // Fills the process list once at construction rather than waiting for the first update.
    reloadData();
}

void PLCpuView::resizeEvent(QResizeEvent*) {
    const int w = width();
    cpuLabel_->setGeometry(20, 20, w - 40, 24);
    progressIndicator_->setGeometry(20, 64, 150, 150);
    // The list sits beside the 150-point ring and is as tall as its rows: row height times
    // listLength.
    tableView_->setGeometry(190, 60, w - 200, tableView_->rowHeight() * static_cast<int>(listLength));
}

void PLCpuView::updateData(const QString&) {
    // totalUsage is a percentage and the ring takes a fraction, so 42 becomes 0.42.
    progressIndicator_->setProgress(ProcessorStatisticsViewModel::sharedInstance().totalUsage() / 100);
}

// Strictly greater, so the highest usage comes first and equal usages count as equal.
bool PLCpuView::ranksBefore(const Model& a, const Model& b) const { return a->cpuUsage() > b->cpuUsage(); }
