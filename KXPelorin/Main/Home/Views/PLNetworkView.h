/*
 * Declares the network card that shows an upload rate and a download rate, each as a value label
 * and a unit label, with a title and two captions. The public setters take bytes per second. The
 * static conversion turns kilobytes per second into a display value and unit.
 */
#pragma once

#include <QLabel>
#include <QString>

#include "KXPelorin/Main/Common/View/PLOpcityGradientView.h"

// Upload and download rates of the last sampling interval.
class PLNetworkView : public PLOpcityGradientView {
    Q_OBJECT
public:
    // This is a rate ready for display. It holds the number and the unit text that goes in the
    // matching unit label.
    struct Speed {
        float value = 0;
        QString unit;  // "KB/S" or "MB/S"
    };
    // Kilobytes per second: megabytes above 1,024.
    static Speed stringArrayFromNetSpeed(double kilobytesPerSecond);

    explicit PLNetworkView(QWidget* parent = nullptr);

    void updateData(const QString& object) override;
    // Both setters take bytes per second. The private show helper has the same rate argument plus
    // one value label and one unit label.
    void calUploadSpeed(float bytesPerSecond);
    void calDownloadSpeed(float bytesPerSecond);

    QLabel* uploadValueLabel() const { return uploadValueLabel_; }
    QLabel* uploadUnitLabel() const { return uploadUnitLabel_; }
    QLabel* downloadValueLabel() const { return downloadValueLabel_; }
    QLabel* downloadUnitLabel() const { return downloadUnitLabel_; }
    QLabel* titleLabel() const { return titleLabel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static void show(float bytesPerSecond, QLabel* value, QLabel* unit);

    QLabel* uploadValueLabel_;
    QLabel* uploadUnitLabel_;
    QLabel* downloadValueLabel_;
    QLabel* downloadUnitLabel_;
    QLabel* titleLabel_;
    QLabel* uploadCaption_;
    QLabel* downloadCaption_;
};
