#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>

#include "Platform/NotificationCenter.h"

class PLLabel;
class QLabel;
class QEnterEvent;
class QEvent;
class QMouseEvent;
class PLModuleInfo;
class RoundedPanel;

// One row of the module list: icon, title, a hover shade and the green highlight. A click
// highlights this row and, through "MODULELIST.CELL.HLIGHT", un-highlights every other one.
// Main thread only.
class PLModuleListCell : public QWidget {
    Q_OBJECT
public:
    static const char* const hlightNotificationName;  // "MODULELIST.CELL.HLIGHT"

    explicit PLModuleListCell(QWidget* parent = nullptr);
    ~PLModuleListCell() override;

    std::function<void()> didSelectCell;

    const std::shared_ptr<PLModuleInfo>& module() const { return module_; }
    void setModule(std::shared_ptr<PLModuleInfo> module);

    bool isHlight() const { return isHlight_; }
    void setIsHlight(bool hlight);
    bool isHovered() const { return isHovered_; }

    QLabel* iconImageView() const { return iconImageView_; }
    PLLabel* tileLabel() const { return tileLabel_; }
    QWidget* backgroundView() const;
    // The shade the background view draws now.
    QColor shadeColor() const;
    // Name of the image the icon shows; empty before the cell has a row.
    QString iconName() const { return iconName_; }

    void tobeRealLabel(PLLabel* label);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setDataForContentView();
    void applyHlightStyle(bool hlight);
    void setShadeAlpha(double alpha);
    void didSelectCellForHlight();
    void hlightCellNotification(const platform::Notification& notification);

    std::shared_ptr<PLModuleInfo> module_;
    RoundedPanel* backgroundView_ = nullptr;
    QLabel* iconImageView_ = nullptr;
    PLLabel* tileLabel_ = nullptr;
    QString iconName_;
    bool isHlight_ = false;
    bool isHovered_ = false;
    platform::ObserverToken hlightObserver_;
};
