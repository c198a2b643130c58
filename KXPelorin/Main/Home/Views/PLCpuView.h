#pragma once

#include <QLabel>

#include "KXPelorin/Main/Home/Views/PLProcessListView.h"

class PLRingProcessBar;

// The processor: its name, the usage ring and the five applications with the most processor time.
class PLCpuView : public PLProcessListCard {
    Q_OBJECT
public:
    explicit PLCpuView(QWidget* parent = nullptr);

    void updateData(const QString& object) override;

    QLabel* cpuLabel() const { return cpuLabel_; }
    PLRingProcessBar* progressIndicator() const { return progressIndicator_; }

protected:
    bool ranksBefore(const Model& a, const Model& b) const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* cpuLabel_;
    PLRingProcessBar* progressIndicator_;
};
