#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

class QPaintEvent;
class QVariantAnimation;

// One image that spins while loading is under way, one turn every 0.8 seconds from 2π down to 0.
// The image keeps the frame the view had at creation. Main thread only.
class PLLoadingView : public QWidget {
    Q_OBJECT

public:
    explicit PLLoadingView(const QRect& frame = QRect(), QWidget* parent = nullptr);

    QImage loadingImage() const { return loadingImage_; }
    void setLoadingImage(const QImage& image);

    void startAnimation();
    void stopAnimation();

    bool isSpinning() const { return spinning_; }
    // Current turn of the image, radians.
    double rotation() const { return rotation_; }
    QRect imageFrame() const { return backLayerFrame_; }
    void setImageFrame(const QRect& frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setLayerImage();

    QImage loadingImage_;
    QRect backLayerFrame_;
    QVariantAnimation* animation_ = nullptr;
    bool spinning_ = false;
    double rotation_ = 0;
};
