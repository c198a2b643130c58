#pragma once

#include <QWidget>

#include <functional>

class PLAutoLinearProgressBar;
class PLLabel;
class QPushButton;

// The dialog while an uninstall runs: an animation and the bar the page drives. Reports when the
// bar reaches 100 percent; its finish button stays disabled. Main thread.
class PLAURemovingView : public QWidget {
    Q_OBJECT
public:
    explicit PLAURemovingView(QWidget* parent = nullptr);

    std::function<void()> removeFinished;
    PLAutoLinearProgressBar* progressBar() const { return progressBar_; }
    QPushButton* finishButton() const { return finishButton_; }
    PLLabel* titleLabel() const { return title_; }

protected:
    // A click on the dialog goes nowhere behind it.
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setupUI();
    PLAutoLinearProgressBar* progressBar_ = nullptr;
    QPushButton* finishButton_ = nullptr;
    PLLabel* title_ = nullptr;
};
