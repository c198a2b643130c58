#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

#include <memory>

#include "KXPelorin/Main/Home/Views/PLProcessListView.h"

class PLLinearProgressBar;
class PLPopover;
class PLPopoverViewController;
class PLPrimaryButton;
class QVariantAnimation;

// Memory in use as bar and percentage, the five applications with the most resident memory, and
// the release button, which only pauses the memory sampling for a moment and reports "0".
class PLMemoryView : public PLProcessListCard {
    Q_OBJECT
public:
    // "%.1f%%" of the percentage in use.
    static QString usageText(double usage);

    explicit PLMemoryView(QWidget* parent = nullptr);
    PLMemoryView(int rowHeight, QWidget* parent);
    ~PLMemoryView() override;

    void updateData(const QString& object) override;
    void releaseMemory();
    // Runs on a worker; frees nothing.
    static QString purge();
    void showPopover(QWidget* sender);
    void startAnimation();
    void stopAnimation();
    // The rows' close handler: force-quits the process and takes its row out.
    void killProcess(const Model& model);

    PLLinearProgressBar* progressView() const { return progressView_; }
    QLabel* progressValueLabel() const { return progressValueLabel_; }
    QLabel* titleLabel() const { return titleLabel_; }
    PLPrimaryButton* releaseButton() const { return releaseButton_; }
    PLPopover* popover() const { return popover_.get(); }
    PLPopoverViewController* contentvc() const { return contentvc_.get(); }
    QWidget* loadingLayer() const { return loadingLayer_; }

protected:
    bool ranksBefore(const Model& a, const Model& b) const override;
    // The release popover's text for the released amount.
    virtual QString releasedTips(const QString& amount) const;
    void configureRow(PLSoftItemCellView* row) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PLLinearProgressBar* progressView_;
    QLabel* progressValueLabel_;
    QLabel* titleLabel_;
    PLPrimaryButton* releaseButton_;
    QPointer<QWidget> loadingLayer_;
    QPointer<QVariantAnimation> rotation_;
    std::shared_ptr<PLPopoverViewController> contentvc_;
    std::unique_ptr<PLPopover> popover_;
    QString releaseMemory_;
};
