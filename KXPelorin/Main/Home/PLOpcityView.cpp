/*
 * Builds the half-opacity navy rounded panel with the class's corner radius.
 */
#include "KXPelorin/Main/Home/PLOpcityView.h"

PLOpcityView::PLOpcityView(QWidget* parent) : RoundedPanel(parent, QColor(7, 21, 41, 128), cornerRadius) {}
