#pragma once

#include <QLabel>

#include <cstdint>

#include "KXPelorin/Main/Common/View/PLOpcityGradientView.h"

class DiskSpecificationsViewModel;
class PLGradientProgressView;

// The disk holding the home: its name (the start-up volume's, or its own when the home lies on
// another), "used of total" in decimal gigabytes and the used share.
class PLDiskView : public PLOpcityGradientView {
    Q_OBJECT
public:
    struct Figures {
        double usedGigabytes = 0;
        double totalGigabytes = 0;
        double usedPercent = 0;  // 0 when the total reads 0
    };
    static Figures figures(std::int64_t totalBytes, std::int64_t availableBytes);

    // `disk` must outlive the card; the shared one by default.
    explicit PLDiskView(QWidget* parent = nullptr, const DiskSpecificationsViewModel* disk = nullptr);

    void updateData(const QString& object) override;

    PLGradientProgressView* progressView() const { return progressView_; }
    QLabel* diskMemoryLabel() const { return diskMemoryLabel_; }
    QLabel* diskUsedLabel() const { return diskUsedLabel_; }
    QLabel* diskNameLabel() const { return diskNameLabel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const DiskSpecificationsViewModel* disk_;
    PLGradientProgressView* progressView_;
    QLabel* diskMemoryLabel_;
    QLabel* diskUsedLabel_;
    QLabel* diskNameLabel_;
    QLabel* iconView_;
};
