/*
 * Appends one "name：value" line per call, keeping insertion order.
 */
#include "PLHardwareMetrics.h"

void PLHardwareMetrics::addMetricsWithName(const QString& name, const QString& value) {
    metricsList_.append(QStringLiteral("%1：%2").arg(name, value));
}
