#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class PLAnimationView;
class PLAutoLinearProgressBar;
class PLLabel;

// The junk page's start and scanning view: the "file_scan" animation, a hint and, while a scan
// runs, a bar paced by time (the scan reports no progress): it runs to a random point between
// 60 and 84 % and waits there until the scan ends, then runs on to 100 %. Main thread.
class PLScannView : public QWidget {
    Q_OBJECT
public:
    using RandomSource = std::function<std::uint32_t()>;

    explicit PLScannView(QWidget* parent = nullptr);
    ~PLScannView() override;

    // Called once the end-of-scan run reaches 100 %.
    std::function<void()> scannComplete;

    void startScann();
    void endScannWithComplete(std::function<void()> complete);
    void stopAnimation();

    PLAnimationView* placeholdView() const { return placeholdView_; }
    PLLabel* tipsLabel() const { return tipsLabel_; }
    // None until the first scan.
    PLAutoLinearProgressBar* progrssIndicator() const { return progrssIndicator_; }
    // Where the bar's first run stops.
    double lastTarget() const { return lastTarget_; }

    // The numbers the first run's target is drawn from; an empty source restores the system's.
    static void setRandomSourceForTesting(RandomSource source);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void makeProgressIndicator();
    void layoutSubviews();
    void scanEnded();

    PLAnimationView* placeholdView_ = nullptr;
    PLLabel* tipsLabel_ = nullptr;
    PLAutoLinearProgressBar* progrssIndicator_ = nullptr;
    double lastTarget_ = 0;
};

// What an empty group shows: a picture and one line. Main thread.
class PLScannEmptyView : public QWidget {
    Q_OBJECT
public:
    explicit PLScannEmptyView(QWidget* parent = nullptr);
    PLLabel* tipsLabel() const { return tipsLabel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* placeholdView_ = nullptr;
    PLLabel* tipsLabel_ = nullptr;
};
