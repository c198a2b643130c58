#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

class PLLabel;
class PLPrimaryButton;

// The frame every large-file dialog shares (720 × 560): a content area in its colour with the
// bold title at 24, 24 and the 76-point button bar along the bottom. Main thread.
class PLBigFileDialogFrame : public QWidget {
    Q_OBJECT
public:
    PLBigFileDialogFrame(const char* background, const QString& title, QWidget* parent = nullptr);

    QWidget* contentArea() const { return content_; }
    PLLabel* titleLabel() const { return title_; }
    QWidget* buttonBar() const { return bar_; }
    // Buttons of the bar: left and right ones, or one in the centre.
    PLPrimaryButton* addLeftButton(const QString& title);
    PLPrimaryButton* addRightButton(const QString& title);
    PLPrimaryButton* addCentreButton(const QString& title);

    // The localised format of `key` with `number` put in place of its first conversion, as rich
    // text whose substituted number alone is in `numberColour`; the rest in `colour`.
    static QString numberLine(const std::string& key, std::uint64_t number, const QString& prefix, const QColor& colour,
                              const QColor& numberColour, bool bold, int pointSize);
    static QString largeFiles(const std::string& key);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Laid out by the dialog after the frame.
    virtual void layoutContent() {}

private:
    QWidget* content_;
    QWidget* bar_;
    PLLabel* title_;
    PLPrimaryButton* left_ = nullptr;
    PLPrimaryButton* right_ = nullptr;
    PLPrimaryButton* centre_ = nullptr;
};
