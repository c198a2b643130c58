/*
 * Keeps one shared hardware summary whose collectors run at construction, and formats or saves its
 * entries as text.
 */
#include "PLHardwareModel.h"

#include <QSaveFile>

PLHardwareModel& PLHardwareModel::shareModel() {
    // Built on the first call; C++ makes this initialisation happen only once.
    static PLHardwareModel model;
    return model;
}

PLHardwareModel::PLHardwareModel() { getMetricsAsync(); }

void PLHardwareModel::getMetricsAsync() {
    get_machine_model();
    get_machine_processor();
    get_machine_memory();
    get_machine_graphiccard();
    get_machine_harddisk();
    get_machine_bluetooth();
    get_machine_display();
}

// Example: entries with lines "a", "b" and "c" give "a\r\nb\r\n\r\nc\r\n\r\n".
QString PLHardwareModel::metricsString(const QList<PLHardwareMetrics>& entries) {
    QString text;
    for (const auto& entry : entries) {
        text += entry.metricsList().join(QStringLiteral("\r\n"));
        text += QStringLiteral("\r\n\r\n");
    }
    return text;
}

bool PLHardwareModel::saveMetricsToFile(const QString& path, QString* error) const {
    QSaveFile file(path);
    const QByteArray bytes = metricsString().toUtf8();
    // If any step fails, the existing file is left untouched and the error text comes from
    // QSaveFile.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

std::optional<QVariantMap> PLHardwareModel::getDiskProperties(const QString&) const { return std::nullopt; }

QString PLHardwareModel::hardWareVendorWithHardwareModel(const QString&) const { return {}; }
