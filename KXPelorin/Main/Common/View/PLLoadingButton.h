#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "PLPrimaryButton.h"

class QPainter;
class QResizeEvent;
class QVariantAnimation;

// A primary button that can switch into a loading state: a dark panel slides in over it with a
// turning ring and a short text, and the button stays disabled until loading ends. Main thread
// only.
class PLLoadingButton : public PLPrimaryButton {
    Q_OBJECT
public:
    explicit PLLoadingButton(QWidget* parent = nullptr);
    explicit PLLoadingButton(const std::function<void(PLLoadingButton*)>& block, QWidget* parent = nullptr);
    ~PLLoadingButton() override;

    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    const std::optional<QString>& loadingTitle() const { return loadingTitle_; }
    void setLoadingTitle(const std::optional<QString>& title);
    QFont loadingTextFont() const { return loadingTextFont_; }
    // Only the size reaches the drawn text; its typeface stays the panel's.
    void setLoadingTextFont(const QFont& font);

    void startAnimation();
    void stopAnimation();
    bool isLoading() const { return loading_; }

    // Where the ring and the text sit on the panel (which covers the button while loading).
    QRectF loadingImageFrame() const { return imageFrame_; }
    QRectF textFrame() const { return textFrame_; }
    // True once the panel was first shown; it then stays, slid out of the bounds when idle.
    bool isPanelVisible() const;
    // The panel's vertical offset: 0 covers the button, the height lies below it.
    int panelOffset() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Panel;
    friend class Panel;

    void initView();
    // Centres the ring and the text together on the panel.
    void updateLoadingLayers();
    void transfromLayer(int from, int to);
    void drawPanel(QPainter& painter) const;
    QImage ringFrame() const;

    QColor textColor_;
    std::optional<QString> loadingTitle_;
    QFont loadingTextFont_;
    double textLayerFontSize_ = 16;
    QRectF imageFrame_{0, 0, 20, 20};
    QRectF textFrame_;
    bool loading_ = false;
    double ringPosition_ = 0;  // 0 … 1 of one turn
    Panel* panel_ = nullptr;
    QVariantAnimation* slide_ = nullptr;
    QVariantAnimation* rotation_ = nullptr;
    struct Ring;
    std::unique_ptr<Ring> ring_;
};
