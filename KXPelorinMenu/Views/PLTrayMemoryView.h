#pragma once

#include <QString>

#include "KXPelorin/Main/Home/Views/PLMemoryView.h"

// The memory card of the popover: the overview's memory card (bar, percentage, the five largest
// applications, the release button) on the popover's card ground, without the main application
// in its list.
class PLTrayMemoryView : public PLMemoryView {
    Q_OBJECT
public:
    explicit PLTrayMemoryView(QWidget* parent = nullptr);

    // The list stands still while `updatePorcesses()` is false (pointer on a row).
    bool updatePorcesses() const { return updatesProcesses(); }
    // The percentage label.
    QLabel* cpuLabel() const { return progressValueLabel(); }

protected:
    bool listsProcess(const Model& model) const override;
    QString releasedTips(const QString& amount) const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
