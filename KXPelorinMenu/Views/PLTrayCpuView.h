#pragma once

#include <QString>

#include "KXPelorinMenu/Views/PLBaseGradientView.h"

namespace menu {
class PLRingProcessBar;
}

// The processor card: the share of all cores in use, as a ring.
class PLTrayCpuView : public PLBaseGradientView {
    Q_OBJECT
public:
    // "100" at 100 % or more, else the percentage with at most one decimal in the locale's style.
    static QString usageText(float share);

    explicit PLTrayCpuView(QWidget* parent = nullptr);

    // Reads the processor view model.
    void updateData(const QString& object) override;
    // The same from a given total usage in percent.
    void showUsage(double totalUsage);

    menu::PLRingProcessBar* progressView() const { return progressView_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    menu::PLRingProcessBar* progressView_;
};
