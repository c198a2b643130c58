#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "KXPelorin/Main/Home/Model/PLHardwareMetrics.h"

// The older hardware summary, kept beside the specification cards; its collectors gather nothing,
// so it always reports an empty machine. Main thread only.
class PLHardwareModel {
public:
    static PLHardwareModel& shareModel();

    // The collected entries: none, the list is never filled.
    QList<PLHardwareMetrics> metrics() const { return {}; }
    QString metricsString() const { return metricsString(metrics()); }
    // Each entry's lines joined by "\r\n", every entry ended by "\r\n\r\n".
    static QString metricsString(const QList<PLHardwareMetrics>& entries);
    // Writes metricsString() as UTF-8 through a temporary file renamed over the path.
    bool saveMetricsToFile(const QString& path, QString* error = nullptr) const;

    QStringList getDisks() const { return {}; }
    std::optional<QVariantMap> getDiskProperties(const QString& disk) const;
    QString hardWareVendorWithHardwareModel(const QString& model) const;

private:
    PLHardwareModel();
    void getMetricsAsync();
    void get_machine_model() {}
    void get_machine_processor() {}
    void get_machine_memory() {}
    void get_machine_graphiccard() {}
    void get_machine_harddisk() {}
    void get_machine_bluetooth() {}
    void get_machine_display() {}
};
