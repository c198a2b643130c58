#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// One component of the older hardware summary: a dictionary of values and its printable lines.
class PLHardwareMetrics {
public:
    const QVariantMap& metrics() const { return metrics_; }
    void setObject(const QVariant& object, const QString& key) { metrics_.insert(key, object); }

    // Lines "name：value" (full-width colon), in the order they were added.
    const QStringList& metricsList() const { return metricsList_; }
    void addMetricsWithName(const QString& name, const QString& value);

    bool isExpand = false;
    QString type;

private:
    QVariantMap metrics_;
    QStringList metricsList_;
};
