#pragma once

#include <QImage>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

namespace platform::dispatch {
class Timer;
}

// The update dialog's picture carousel: one page at a time, each picture fitted to the page with
// its aspect ratio kept; after the last page comes the first. It moves on by itself every ten
// seconds and follows a horizontal drag. Pictures are read from their files when first drawn.
// Main thread.
class PLUpdateCarouselView : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QUuid id;
        QString path;
    };

    static constexpr double kAdvanceSeconds = 10;

    explicit PLUpdateCarouselView(const std::vector<QString>& paths, QWidget* parent = nullptr);
    ~PLUpdateCarouselView() override;

    const std::vector<Item>& items() const { return items_; }
    int currentIndex() const { return current_; }
    void showNext();
    void showPrevious();
    // The current page's picture, read on first use; null when the file holds none.
    QImage currentImage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void restartTimer();

    std::vector<Item> items_;
    std::map<QUuid, QImage> loaded_;
    int current_ = 0;
    int pressX_ = 0;
    bool pressed_ = false;
    std::shared_ptr<platform::dispatch::Timer> timer_;
};
