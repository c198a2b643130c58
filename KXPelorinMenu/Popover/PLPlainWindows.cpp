/*
 * Marks windows as plain with a dynamic Qt property and closes every visible marked top-level
 * window together.
 */
#include "KXPelorinMenu/Popover/PLPlainWindows.h"

#include <QApplication>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <vector>

namespace menu {

namespace {
const char* const kPlainProperty = "kxpPlainWindow";
}

void PLPlainWindows::mark(QWidget* window) { window->setProperty(kPlainProperty, true); }

// Null and unmarked windows are not plain.
bool PLPlainWindows::isPlain(const QWidget* window) { return window && window->property(kPlainProperty).toBool(); }

void PLPlainWindows::closeAll() {
    // Closing may delete or hide others: take the list first.
    std::vector<QPointer<QWidget>> shown;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && isPlain(window)) shown.emplace_back(window);
    for (const auto& window : shown)
        if (window) window->close();
}

}  // namespace menu
