#pragma once

#include <QLabel>
#include <QString>

#include <cstdint>

#include "KXPelorinMenu/Views/PLBaseGradientView.h"

class DiskSpecificationsViewModel;

namespace menu {
class PLRingProcessBar;
}

// The start-up volume: space in use as a ring, and the free space under it.
class PLTrayDiskView : public PLBaseGradientView {
    Q_OBJECT
public:
    // Decimal units: the number "%.1lf" and its unit ("B", "KB", "MB", "GB", "TB").
    static QString convertBytes(double bytes);
    static QString convertBytesToUnit(double bytes);
    // The used share 0…1; a total of 0 reads 0.
    static double usedShare(std::int64_t totalBytes, std::int64_t freeBytes);

    // `disk` must outlive the card; the shared one by default.
    explicit PLTrayDiskView(QWidget* parent = nullptr, const DiskSpecificationsViewModel* disk = nullptr);

    void updateData(const QString& object) override;
    void showSpace(std::int64_t totalBytes, std::int64_t freeBytes);

    QString format() const { return format_; }
    menu::PLRingProcessBar* progressView() const { return progressView_; }
    QLabel* diskUsedLabel() const { return diskUsedLabel_; }
    QLabel* diskNameLabel() const { return diskNameLabel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const DiskSpecificationsViewModel* disk_;
    QString format_;
    menu::PLRingProcessBar* progressView_;
    QLabel* diskUsedLabel_;
    QLabel* diskNameLabel_;
};
