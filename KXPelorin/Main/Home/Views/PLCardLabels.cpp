/*
 * Small helpers shared by the overview cards: a lookup in the overview string table and a label
 * factory.
 */
#include "PLCardLabels.h"

#include <QPalette>

#include "PLLib/Extension/StringExtension.h"

namespace PLCardLabels {

QString overview(const std::string& key) {
    return QString::fromStdString(StringExtension::localized(key, StringExtension::overview()));
}

QLabel* label(QWidget* parent, const QFont& font, const QColor& color) {
    auto* label = new QLabel(parent);
    // Plain text, so a name read from the system is shown literally and never taken as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace PLCardLabels
