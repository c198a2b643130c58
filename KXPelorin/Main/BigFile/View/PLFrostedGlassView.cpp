#include "KXPelorin/Main/BigFile/View/PLFrostedGlassView.h"

#include <algorithm>

#include "KXPelorin/Main/Common/ViewExtension.h"

PLFrostedGlassView::PLFrostedGlassView(QWidget* parent) : RoundedPanel(parent, QColor(0, 0, 0, 51), cornerRadius) {
    setupUI();
}

void PLFrostedGlassView::setupUI() {
    ViewExtension::applyVisualEffect(this, true);
    resizeEvent(nullptr);
}

void PLFrostedGlassView::resizeEvent(QResizeEvent*) {
    // The backdrop follows the panel's size on its own; here it stops short of the bottom strip.
    if (QWidget* effect = ViewExtension::visualEffectView(this))
        effect->setGeometry(0, 0, width(), std::max(0, height() - bottomInset));
}
