#pragma once

#include <QString>
#include <QWidget>

// Stands where a page plays a named vector animation ("file_scan", "file_removing",
// "file_removed"): it keeps the name, the loop mode and whether it plays. Main thread.
class PLBigFileAnimationView : public QWidget {
public:
    PLBigFileAnimationView(QString name, bool loop, QWidget* parent = nullptr)
        : QWidget(parent), name_(std::move(name)), loop_(loop) {}

    const QString& name() const { return name_; }
    bool loops() const { return loop_; }
    bool isPlaying() const { return playing_; }
    int playCount() const { return playCount_; }
    void play() {
        playing_ = true;
        ++playCount_;
    }
    void stop() { playing_ = false; }

private:
    QString name_;
    bool loop_;
    bool playing_ = false;
    int playCount_ = 0;
};
