#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "Platform/Dispatch.h"

class PLLinearProgressBar;
class PLLabel;

// The bar of the scan and removal dialogs: a linear bar with a percent label to its right, moved
// by a timer on the main queue towards a target, or set to a value the page supplies. Calls the
// completion with 1.0 when it reaches 100 percent. Main thread only.
class PLAutoLinearProgressBar : public QWidget {
    Q_OBJECT

public:
    struct ProgressStatus {
        enum class Kind { Auto, Real, Start, End };
        Kind kind = Kind::Auto;
        double first = 4.0;   // auto/end: duration; real: value; start: target
        double second = 0.0;  // start: duration

        static ProgressStatus autoStatus(double duration) { return {Kind::Auto, duration, 0}; }
        static ProgressStatus real(double value) { return {Kind::Real, value, 0}; }
        static ProgressStatus start(double target, double duration) { return {Kind::Start, target, duration}; }
        static ProgressStatus end(double duration) { return {Kind::End, duration, 0}; }
    };

    // The frame is not used; layouts place the bar.
    explicit PLAutoLinearProgressBar(const QRect& frame = QRect(), QWidget* parent = nullptr);
    ~PLAutoLinearProgressBar() override;

    std::function<void(double)> completion() const { return completion_; }
    void setCompletion(std::function<void(double)> completion) { completion_ = std::move(completion); }
    QColor trackColor() const { return trackColor_; }
    void setTrackColor(const QColor& color);
    QColor progressColor() const { return progressColor_; }
    void setProgressColor(const QColor& color);
    ProgressStatus progressStatus() const { return progressStatus_; }
    void setProgressStatus(const ProgressStatus& status);

    Q_INVOKABLE void startAnimation();
    Q_INVOKABLE void updateProgress();

    // What a user sees.
    QString valueText() const;
    PLLinearProgressBar* linearProgressBar() const { return linearProgressBar_; }
    PLLabel* valueLabel() const { return valueLabel_; }
    bool isRunning() const;

private:
    void setupUI();
    void showValue(double value);
    void invalidateTimer();

    PLLinearProgressBar* linearProgressBar_;
    PLLabel* valueLabel_;
    std::shared_ptr<platform::dispatch::Timer> animationTimer_;
    double animationDuration_ = 1.0;
    double currentValue_ = 0.0;
    double targetValue_ = 1.0;
    double valueInterval_ = 100.0;
    std::function<void(double)> completion_;
    QColor trackColor_;
    QColor progressColor_;
    ProgressStatus progressStatus_ = ProgressStatus::autoStatus(4.0);
};
