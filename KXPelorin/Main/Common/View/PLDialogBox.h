#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "KXPelorin/Main/Common/PLViewController.h"

class QAbstractButton;

// The one modal presenter of the main application: a view or a view controller as a sheet, a
// window-modal overlay on the main window's content. One sheet at a time: a view shown while it
// is up is laid over its content; a view controller shown while it is up replaces it. While a sheet
// is up the keyboard stays in the view the user sees: Tab and Shift+Tab cycle its controls, Escape
// presses its Cancel button, and no key reaches the content beneath. Main thread.
class PLDialogBox {
public:
    PLDialogBox(const PLDialogBox&) = delete;
    PLDialogBox& operator=(const PLDialogBox&) = delete;

    static PLDialogBox& dialog();

    // The box takes the view over (it goes with the sheet's container).
    static void show(QWidget* contentView);
    static void show(std::shared_ptr<PLViewController> contentController);
    static void dismiss();

    // The property that marks a sheet's Cancel button, the one Escape presses.
    static constexpr const char* kCancelButton = "pl_cancelButton";
    static void setCancelButton(QAbstractButton* button);

    // The controller presented (or last presented) as the sheet.
    std::shared_ptr<PLViewController> container() const { return container_; }
    bool isUp() const;
    // The view the user sees in the sheet: the last one laid over, else the sheet's own; none
    // while no sheet is up.
    QWidget* topContent() const;
    // The overlay covering the main window's content while a sheet is up.
    QWidget* sheetOverlay() const { return overlay_; }

private:
    PLDialogBox() = default;
    void showView(QWidget* view, bool fillParent);
    void showController(std::shared_ptr<PLViewController> controller);
    void present();
    void dismissContainer();

    std::shared_ptr<PLViewController> container_;
    QPointer<QWidget> overlay_;
    PLViewController* presented_ = nullptr;
};
