#pragma once

#include <QWidget>

// The translucent, rounded card under the overview's statistic cards and the junk cleaner's
// content: a dark material at alpha 0.98 with a vertical gradient of the brand navy over it.
class PLOpcityGradientView : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 16;

    explicit PLOpcityGradientView(QWidget* parent = nullptr);

    // The hook each card replaces; the base only logs.
    virtual void updateData(const QString& object);

protected:
    void paintEvent(QPaintEvent* event) override;
};
