#pragma once

#include <QPointer>
#include <QWidget>

// An empty spacer row of the update dialog's release notes. Main thread.
class PLTableBlankCell : public QWidget {
    Q_OBJECT
public:
    explicit PLTableBlankCell(QWidget* parent = nullptr);

    int height() const { return height_; }
    // The row's height in points; the same value again changes nothing.
    void setHeight(int height);
    QWidget* placeView();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return height_; }
    QSize sizeHint() const override { return QSize(0, height_); }

private:
    void setupUI();

    int height_ = 12;
    QPointer<QWidget> placeView_;
};
