/*
 * Shows total processor usage on a card's ring. updateData reads the processor view model.
 * showUsage turns the percentage into a 0 to 1 share for the arc and into the ring's value text.
 * resizeEvent keeps the ring centred.
 */
#include "PLTrayCpuView.h"

#include <QLocale>

#include "KXPelorinLib/Hardware/ProcessorStatisticsViewModel.h"
#include "KXPelorinMenu/Views/PLRingProcessBar.h"
#include "PLLib/Utility/Localize.h"

PLTrayCpuView::PLTrayCpuView(QWidget* parent)
    : PLBaseGradientView(parent), progressView_(menu::PLRingProcessBar::cardRing(this)) {
    progressView_->setDetailString(QString::fromStdString(Localize::localizedString("cpu.used")));
    resize(150, 150);
}

QString PLTrayCpuView::usageText(float share) {
    // A share of 1 or more shows "100" with no decimal.
    if (share >= 1.0f) return QStringLiteral("100");
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // At most one fraction digit, without trailing zeros, like a decimal number formatter.
    QString text = locale.toString(static_cast<double>(100.0f * share), 'f', 1);
    // A trailing locale decimal point and zero are cut: 0.25 gives "25.0", then "25", while 0.123
    // keeps "12.3".
    const QString zero = locale.decimalPoint() + locale.zeroDigit();
    if (text.endsWith(zero)) text.chop(zero.size());
    return text;
}

void PLTrayCpuView::updateData(const QString&) { showUsage(ProcessorStatisticsViewModel::sharedInstance().totalUsage()); }

void PLTrayCpuView::showUsage(double totalUsage) {
    const float share = static_cast<float>(totalUsage) / 100.0f;
    // The menu ring keeps its value text on setProgress, so the text is set right after.
    progressView_->setProgress(share);
    progressView_->setValueString(usageText(share) + "%");
}

void PLTrayCpuView::resizeEvent(QResizeEvent*) { progressView_->centreIn(rect()); }
