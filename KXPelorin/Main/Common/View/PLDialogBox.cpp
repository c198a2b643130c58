#include "PLDialogBox.h"

#include <QEvent>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

#include "KXPelorin/Main/Common/ApplicationExtension.h"
#include "KXPelorin/Main/Common/View/LayeredContent.h"

namespace {

// Dims the main window's content and takes its clicks while a sheet is up; keeps the sheet
// centred and itself over the whole window.
class SheetOverlay : public QWidget {
public:
    explicit SheetOverlay(QWidget* window) : QWidget(window) {
        setAttribute(Qt::WA_NoMousePropagation);
        setGeometry(window->rect());
        window->installEventFilter(this);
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
        return false;
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 77)); }
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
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
