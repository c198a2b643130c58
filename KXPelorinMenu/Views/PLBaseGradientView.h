#pragma once

#include <QString>
#include <QWidget>

class QPainter;

// The rounded navy ground under each card of the popover. Main thread only.
class PLBaseGradientView : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned backgroundColor = 0x2D3A53;
    static constexpr double cornerRadius = 8;

    explicit PLBaseGradientView(QWidget* parent = nullptr);

    // Called with each statistics notification; the base only logs.
    virtual void updateData(const QString& object);

    // The card ground over the whole of `widget`; shared with cards built on other bases.
    static void paintCard(QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;
};
