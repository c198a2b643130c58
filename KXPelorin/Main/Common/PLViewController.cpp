/*
 * Creates the root view on first use through loadView and then viewDidLoad, and deletes it when it
 * is replaced or the controller goes, unless it is already gone.
 */
#include "PLViewController.h"

PLViewController::PLViewController(QObject* parent) : QObject(parent) {}

PLViewController::~PLViewController() { delete view_.data(); }

QWidget* PLViewController::view() {
    if (!view_) {
        view_ = loadView();
        viewDidLoad();
    }
    return view_;
}

void PLViewController::setView(QWidget* view) {
    if (view_ == view) return;
    delete view_.data();
    view_ = view;
}

QWidget* PLViewController::loadView() { return new QWidget; }
