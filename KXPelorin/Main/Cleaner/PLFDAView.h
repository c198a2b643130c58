#pragma once

#include <QWidget>

class PLLabel;
class QLabel;
class QPushButton;

// Asks for full disk access, which the Trash group needs: a picture, a title, a line naming the
// program and a button to the place where it is granted. Main thread.
class PLFDAView : public QWidget {
    Q_OBJECT
public:
    explicit PLFDAView(QWidget* parent = nullptr);

    QLabel* iconImageView() const { return iconImageView_; }
    PLLabel* titleLabel() const { return titleLabel_; }
    PLLabel* subTitleLabel() const { return subTitleLabel_; }
    QPushButton* gotoPrivace() const { return gotoPrivace_; }
    // The picture shown, by name.
    QString imageName() const { return imageName_; }

    void openSystemPrivace();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();

    QLabel* iconImageView_ = nullptr;
    PLLabel* titleLabel_ = nullptr;
    PLLabel* subTitleLabel_ = nullptr;
    QPushButton* gotoPrivace_ = nullptr;
    QString imageName_;
};
