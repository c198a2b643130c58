#pragma once

#include <QScrollArea>

// A scroll area that scrolls by wheel and trackpad but shows no scroller and gives it no room.
// Main thread only.
class NoScrollerScrollView : public QScrollArea {
    Q_OBJECT

public:
    explicit NoScrollerScrollView(QWidget* parent = nullptr);
};
