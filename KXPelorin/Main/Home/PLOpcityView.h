#pragma once

#include "KXPelorin/Main/Common/View/RoundedPanel.h"

// A plainer panel than the cards: the brand navy at half opacity in a rectangle with corners of 8.
class PLOpcityView : public RoundedPanel {
public:
    static constexpr double cornerRadius = 8;

    explicit PLOpcityView(QWidget* parent = nullptr);
};
