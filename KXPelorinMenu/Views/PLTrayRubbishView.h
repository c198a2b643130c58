#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "KXPelorinMenu/Views/PLBaseGradientView.h"

namespace menu {
class PLRingProcessBar;
}

// The junk card. Nothing feeds it: it keeps its empty look.
class PLTrayRubbishView : public PLBaseGradientView {
    Q_OBJECT
public:
    explicit PLTrayRubbishView(QWidget* parent = nullptr);

    void updateData(const QString& object) override;
    // A positive size: the size, a full ring and "清理"; none or zero: "B", an empty ring and "扫描".
    void updataGarbageWithTotalFileSize(std::optional<std::uint64_t> bytes);

    menu::PLRingProcessBar* progressView() const { return progressView_; }
    QWidget* rubbishBgView() const { return rubbishBgView_; }
    QPushButton* rubbishBtn() const { return rubbishBtn_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    menu::PLRingProcessBar* progressView_;
    QWidget* rubbishBgView_;
    QPushButton* rubbishBtn_;
};
