#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include <string>

// Texts of the overview's cards: the "Overview" table, and plain white-ish labels.
namespace PLCardLabels {

QString overview(const std::string& key);
QLabel* label(QWidget* parent, const QFont& font, const QColor& color);

}  // namespace PLCardLabels
