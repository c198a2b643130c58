#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "KXPelorin/Main/Common/PLViewController.h"

// The dimming layer of a presented dialog: black at 30 % over the presenting view, taking every
// mouse event; a press asks for the dialog to go.
class PLDialogView : public QWidget {
public:
    explicit PLDialogView(QWidget* parent = nullptr);
    std::function<void()> mouseDown;
    // 0 … 1, scales the 30 % black.
    void setAlpha(double alpha);
    double alpha() const { return alpha_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Every mouse event stops here; a press also calls mouseDown.
    bool event(QEvent* event) override;

private:
    double alpha_ = 1.0;
};

// Presents a controller's view in a window of its own centred over the presenting controller's
// window, dimming the presenting view, and takes both away again; 0.3 s each way. Nothing in
// the program creates one. Main thread only.
class PLDialogAnimator : public QObject {
public:
    PLDialogAnimator();
    ~PLDialogAnimator() override;

    PLDialogView* dimissingView();
    QWidget* childWindow();
    PLViewController* toViewController() const { return toViewController_.get(); }

    void animatePresentation(std::shared_ptr<PLViewController> presented, PLViewController& presenting);
    void animateDismissal();

private:
    // A press on the dimming view.
    void backgroundViewMouseDown();
    void animate(double to, std::function<void()> done);

    QPointer<PLDialogView> dimissingView_;
    QPointer<QWidget> childWindow_;
    std::shared_ptr<PLViewController> toViewController_;
};
