#pragma once

#include <QAbstractButton>
#include <QTest>

#include <functional>

namespace kxptest {

// Double-clicks `button` as the window gets it (press, release, double click, release), then
// clicks once more, with `action` counting its calls; returns how often it ran.
inline int callsOnADoubleClick(QAbstractButton* button, std::function<void()>& action) {
    int calls = 0;
    action = [&calls] { ++calls; };
    QTest::mouseDClick(button, Qt::LeftButton, {}, button->rect().center());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    action = nullptr;
    return calls;
}

}  // namespace kxptest
