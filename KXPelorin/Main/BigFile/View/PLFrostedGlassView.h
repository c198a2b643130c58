#pragma once

#include "KXPelorin/Main/Common/View/RoundedPanel.h"

// A rounded translucent panel: black at 20 % under a frosted ground that leaves a bottom strip
// of the dialogs' button-bar height clear. Nothing in the program creates one.
class PLFrostedGlassView : public RoundedPanel {
public:
    static constexpr int cornerRadius = 16;
    // The clear strip at the bottom.
    static constexpr int bottomInset = 76;

    explicit PLFrostedGlassView(QWidget* parent = nullptr);

    void setupUI();

protected:
    void resizeEvent(QResizeEvent* event) override;
};
