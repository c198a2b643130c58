#pragma once

#include <QColor>
#include <QLabel>
#include <QSize>

class QPaintEvent;

// A plain text field used as a label: no border, not editable, clear background; everything else
// as a new text field has it (one line, clipped, text selectable with the mouse, text at the top
// and natural alignment). Main thread only.
class PLLabel : public QLabel {
public:
    enum class LineBreakMode { WordWrapping, Clipping, TruncatingHead, TruncatingTail, TruncatingMiddle };

    // The parent takes ownership; without one the caller does.
    static PLLabel* pl_label(QWidget* parent = nullptr);

    explicit PLLabel(QWidget* parent = nullptr);

    QColor textColor() const;
    void setTextColor(const QColor& color);
    // Filled behind the text when it is not fully transparent.
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    bool isSelectable() const;
    void setSelectable(bool selectable);
    // Truncating modes keep the text on one line and elide it where it does not fit.
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool truncates() const;

    QColor backgroundColor_;
    LineBreakMode lineBreakMode_ = LineBreakMode::Clipping;
};
