#pragma once

#include <QWidget>

// A plainer panel than the cards: the brand navy at half opacity in a rectangle with corners of 8.
class PLOpcityView : public QWidget {
public:
    static constexpr double cornerRadius = 8;

    explicit PLOpcityView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
