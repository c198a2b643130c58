/*
 * A fixed-height blank row: a zero-margin layout holds one child widget whose fixed height, like
 * every size hint here, follows height_, which starts at 12.
 */
#include "KXPelorin/Main/Update/PLTableBlankCell.h"

#include <QVBoxLayout>

PLTableBlankCell::PLTableBlankCell(QWidget* parent) : QWidget(parent) {
    setObjectName(metaObject()->className());
    setupUI();
}

QWidget* PLTableBlankCell::placeView() {
    if (!placeView_) placeView_ = new QWidget(this);
    return placeView_;
}

void PLTableBlankCell::setupUI() {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(placeView());
    placeView()->setFixedHeight(height_);
}

void PLTableBlankCell::setHeight(int height) {
    if (height == height_) return;
    height_ = height;
    placeView()->setFixedHeight(height_);
    // Makes the enclosing layout ask again for the new size hint and height.
    updateGeometry();
}
