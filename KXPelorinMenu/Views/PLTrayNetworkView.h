/*
 * Declares the network card. It has a static conversion from KB/s to a number and unit, update
 * entry points that take bytes per second, and accessors for the value and unit labels. Those
 * labels and two arrow captions are positioned in resizeEvent.
 */
#pragma once

#include <QLabel>
#include <QString>

#include "KXPelorinMenu/Views/PLBaseGradientView.h"

// Upload and download rates between the last two samples.
class PLTrayNetworkView : public PLBaseGradientView {
    Q_OBJECT
public:
    struct Speed {
        float value = 0;
        QString unit;  // "KB/s", or "MB/s" above 1,024 KB/s
    };
    // Takes KB/s, not bytes. Above 1024 it divides once more and reports MB/s.
    static Speed stringArrayFromNetSpeed(float kilobytesPerSecond);

    explicit PLTrayNetworkView(QWidget* parent = nullptr);

    void updateData(const QString& object) override;
    // Bytes per second; the conversion to KB/s happens inside.
    void calUploadSpeed(float bytesPerSecond);
    void calDownloadSpeed(float bytesPerSecond);

    QLabel* uploadValueLabel() const { return uploadValueLabel_; }
    QLabel* uploadUnitLabel() const { return uploadUnitLabel_; }
    QLabel* downloadValueLabel() const { return downloadValueLabel_; }
    QLabel* downloadUnitLabel() const { return downloadUnitLabel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* uploadValueLabel_;
    QLabel* uploadUnitLabel_;
    QLabel* downloadValueLabel_;
    QLabel* downloadUnitLabel_;
    QLabel* uploadCaption_;
    QLabel* downloadCaption_;
};
