#include "PLDialogBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

#include "KXPelorin/Main/Common/ApplicationExtension.h"
#include "KXPelorin/Main/Common/View/LayeredContent.h"

namespace {

// The controls of `content` that Tab reaches, in the window's focus order.
QList<QWidget*> tabStops(QWidget* content) {
    QList<QWidget*> stops;
    if (!content) return stops;
    for (QWidget* w = content->nextInFocusChain(); w && w != content; w = w->nextInFocusChain()) {
        if (content->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            stops.append(w);
    }
    return stops;
}

// Dims the main window's content and takes its clicks and keys while a sheet is up; keeps the
// sheet centred and itself over the whole window. The keyboard stays in the sheet: Tab cycles
// its controls and Escape presses its Cancel, so nothing beneath is pressed or reached.
class SheetOverlay : public QWidget {
public:
    explicit SheetOverlay(QWidget* window) : QWidget(window) {
        setAttribute(Qt::WA_NoMousePropagation);
        // Holds the focus itself when the sheet has no control to take it.
        setFocusPolicy(Qt::ClickFocus);
        setGeometry(window->rect());
        window->installEventFilter(this);
        qApp->installEventFilter(this);
    }

    // Into the sheet's first control, unless the focus is in the sheet already.
    void takeFocus() {
        QWidget* content = PLDialogBox::dialog().topContent();
        QWidget* focus = window()->focusWidget();
        if (content && focus && content->isAncestorOf(focus)) return;
        const auto stops = tabStops(content);
        if (stops.isEmpty())
            setFocus(Qt::OtherFocusReason);
        else
            stops.front()->setFocus(Qt::TabFocusReason);
    }

    void place() {
        for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QRect r(QPoint(0, 0), child->size().expandedTo(child->minimumSize()));
            r.moveCenter(rect().center());
            child->setGeometry(r);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            place();
        }
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return keyEventFor(watched, static_cast<QKeyEvent*>(event));
        default:
            return false;
        }
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 77)); }
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}

private:
    // True when the key is the sheet's to handle and no one else's.
    bool keyEventFor(QObject* receiver, QKeyEvent* event) {
        auto* widget = qobject_cast<QWidget*>(receiver);
        if (!widget || widget->window() != window() || !isVisible()) return false;
        QWidget* content = PLDialogBox::dialog().topContent();
        const bool inside = content && (widget == content || content->isAncestorOf(widget));
        const int key = event->key();
        const bool handled = key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape;
        if (event->type() == QEvent::ShortcutOverride) {
            // Tab and Escape are the sheet's; beneath it, no shortcut of the window's content.
            if (!handled && inside) return false;
            event->accept();
            return true;
        }
        if (inside && !handled) return false;
        if (event->type() == QEvent::KeyPress) {
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
                cycle(content, key == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier));
            } else if (key == Qt::Key_Escape) {
                pressCancel(content);
            } else {
                // A key meant for the content beneath: the focus goes back into the sheet.
                takeFocus();
            }
        }
        return true;
    }

    void cycle(QWidget* content, bool backwards) {
        const auto stops = tabStops(content);
        if (stops.isEmpty()) {
            setFocus(Qt::OtherFocusReason);
            return;
        }
        const auto at = stops.indexOf(window()->focusWidget());
        qsizetype next = 0;
        if (at < 0)
            next = backwards ? stops.size() - 1 : 0;
        else
            next = (at + (backwards ? stops.size() - 1 : 1)) % stops.size();
        stops[next]->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    }

    static void pressCancel(QWidget* content) {
        if (!content) return;
        for (auto* button : content->findChildren<QAbstractButton*>()) {
            if (button->property(PLDialogBox::kCancelButton).toBool() && button->isVisible() && button->isEnabled()) {
                button->click();
                return;
            }
        }
    }
};

}  // namespace

PLDialogBox& PLDialogBox::dialog() {
    static PLDialogBox* box = new PLDialogBox;  // never released
    return *box;
}

void PLDialogBox::show(QWidget* contentView) {
    if (contentView) dialog().showView(contentView, true);
}

void PLDialogBox::show(std::shared_ptr<PLViewController> contentController) {
    if (contentController) dialog().showController(std::move(contentController));
}

void PLDialogBox::dismiss() {
    auto& box = dialog();
    if (box.container_) box.dismissContainer();
}

void PLDialogBox::setCancelButton(QAbstractButton* button) {
    if (button) button->setProperty(kCancelButton, true);
}

bool PLDialogBox::isUp() const { return container_ && presented_ == container_.get() && overlay_; }

QWidget* PLDialogBox::topContent() const {
    if (!isUp()) return nullptr;
    QWidget* sheet = container_->view();
    const auto children = sheet->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if ((*it)->property(LayeredContent::kFillsParent).toBool() && (*it)->isVisible()) return *it;
    return sheet;
}

void PLDialogBox::showView(QWidget* view, bool fillParent) {
    if (isUp()) {
        QWidget* sheet = container_->view();
        if (sheet->size() != view->size()) {
            sheet->setMinimumSize(view->size());
            if (fillParent) {
                view->setGeometry(QRect(QPoint(0, 0), sheet->size()));
            } else if (overlay_) {
                sheet->resize(view->size());
            }
            static_cast<SheetOverlay*>(overlay_.data())->place();
        }
        LayeredContent::layOver(sheet, view);
        if (overlay_) static_cast<SheetOverlay*>(overlay_.data())->takeFocus();
        return;
    }
    auto controller = std::make_shared<PLViewController>();
    controller->setView(view);
    container_ = std::move(controller);
    present();
}

void PLDialogBox::showController(std::shared_ptr<PLViewController> controller) {
    if (isUp()) dismissContainer();
    container_ = std::move(controller);
    present();
}

void PLDialogBox::present() {
    if (!container_) {
        std::fputs("PLDialogBox: contentView or  contentController should not be nil\n", stderr);
        std::abort();
    }
    std::weak_ptr<PLViewController> pending = container_;
    ApplicationExtension::withKeyOrMainWindow(true, [this, pending](QWidget* window) {
        auto controller = pending.lock();
        // A later show replaced it meanwhile: that one is presented by its own call.
        if (!controller || controller != container_ || !window) return;
        if (isUp()) dismissContainer();
        auto* overlay = new SheetOverlay(window);
        QWidget* sheet = controller->view();
        sheet->setParent(overlay);
        sheet->setMinimumSize(sheet->size());
        LayeredContent::followSize(sheet);
        overlay_ = overlay;
        presented_ = controller.get();
        overlay->place();
        overlay->show();
        overlay->raise();
        sheet->show();
        overlay->takeFocus();
    });
}

void PLDialogBox::dismissContainer() {
    if (!isUp()) {
        presented_ = nullptr;
        return;
    }
    // The sheet goes with everything laid over in it; the container keeps its view.
    if (container_->isViewLoaded()) {
        QWidget* sheet = container_->view();
        sheet->hide();
        sheet->setParent(nullptr);
    }
    delete overlay_.data();
    presented_ = nullptr;
}
