/*
 * Helpers for button tests that paint buttons over a host filled with a known colour and drive
 * them with synthetic events. The over and distance helpers work out the expected colour of a
 * blend and compare it with the pixels that snapshot grabs. The enter, leave, mouse and click
 * helpers send events straight to a widget with sendEvent, which delivers them synchronously.
 */
#pragma once

#include <QApplication>
#include <QColor>
#include <QEnterEvent>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace kxptest::buttons {

// The colour behind the buttons, so that clear and translucent fills show up as a known blend.
inline const QColor kHost(0x10, 0x20, 0x30);

// The host is created without a parent, so the caller owns it and must delete it.
inline QWidget* makeHost(int w, int h) {
    auto* host = new QWidget;
    host->setAutoFillBackground(true);
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, kHost);
    host->setPalette(palette);
    host->resize(w, h);
    return host;
}

// Blends one channel at a time by top's alpha and returns an opaque colour; for example, white at
// alpha 0.5 over kHost gives about (136, 144, 152).
inline QColor over(const QColor& top, const QColor& below = kHost) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}

// Takes the largest per-channel gap and ignores alpha; for example, (10, 20, 30) and (12, 17, 30)
// give 3.
inline int distance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// What the user sees of the whole host, at one logical pixel per pixel.
inline QImage snapshot(QWidget* host) {
    return host->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline void enter(QWidget* w, QPointF at = {5, 5}) {
    QEnterEvent event(at, w->mapTo(w->window(), at), w->mapToGlobal(at));
    QApplication::sendEvent(w, &event);
}

inline void leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

inline void mouse(QWidget* w, QEvent::Type type, QPointF at = {5, 5}) {
    // A release reports no buttons still held, while every other type reports the left button as
    // held.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

inline void click(QWidget* w, QPointF at = {5, 5}) {
    mouse(w, QEvent::MouseButtonPress, at);
    mouse(w, QEvent::MouseButtonRelease, at);
}

}  // namespace kxptest::buttons
