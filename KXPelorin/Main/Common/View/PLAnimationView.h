#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QVariantAnimation;
namespace rlottie {
class Animation;
}

// A vector animation of the bundle's Animations folder ("<name>.json"), drawn to fit the view.
// Without the file the view stays empty and plays nothing. A loop runs only while the view is
// shown: hidden (itself or a view above it) it holds its frame and wakes nothing. Main thread only.
class PLAnimationView : public QWidget {
    Q_OBJECT
public:
    enum class LoopMode { playOnce, loop };

    explicit PLAnimationView(const QString& name, QWidget* parent = nullptr);
    ~PLAnimationView() override;

    bool isLoaded() const { return animation_ != nullptr; }
    LoopMode loopMode() const { return loopMode_; }
    void setLoopMode(LoopMode mode) { loopMode_ = mode; }

    // From the start; a play-once run calls `completion` with true at its end, a stop with false.
    void play(std::function<void(bool finished)> completion = {});
    void stop();
    bool isAnimationPlaying() const { return playing_; }
    // 0 … 1 of the animation.
    double currentProgress() const { return progress_; }

    // Whether frames are being produced now (a loop playing while hidden is not).
    bool isRunning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void finish(bool finished);
    QImage frame() const;

    std::unique_ptr<rlottie::Animation> animation_;
    double durationSeconds_ = 0;
    LoopMode loopMode_ = LoopMode::playOnce;
    QVariantAnimation* player_ = nullptr;
    std::function<void(bool)> completion_;
    bool playing_ = false;
    double progress_ = 0;
};
