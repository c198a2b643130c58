/*
 * Builds the quit confirmation panel in code. A dark-blue container fills the view through a
 * zero-margin layout and holds the logo, the localized question and the two buttons. The container
 * runs a positioning closure on each resize, so the children keep fixed offsets from its edges.
 * Button clicks go to the closures the presenter set.
 */
#include "PLAppExitConfirmView.h"

#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/NSStringExtension.h"

namespace {

// Looks the key up in the popovers table; the question and both button titles go through it.
QString popoverText(const QString& key) {
    return QString::fromStdString(NSStringExtension::localized(key.toStdString(), NSStringExtension::popovers()));
}

// Keeps its children at fixed offsets from its own edges as it is resized.
class ExitContainer : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> relayout;

protected:
    void resizeEvent(QResizeEvent*) override {
        if (relayout) relayout();
    }
};

}  // namespace

PLAppExitConfirmView::PLAppExitConfirmView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setupUI();
}

void PLAppExitConfirmView::setupUI() {
    auto* container = new ExitContainer(this);
    container_ = container;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);
    container->setAutoFillBackground(true);
    QPalette palette = container->palette();
    palette.setColor(QPalette::Window, PLColor::pl_color("#25354d"));
    container->setPalette(palette);

    logo_ = new QLabel(container);
    logo_->setScaledContents(true);
    logo_->setPixmap(QPixmap::fromImage(PLImage::named("first_logo")));

    PLLabel* desc = PLLabel::pl_label(container);
    desc->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    desc->setFont(PLFont::boldSystemFont(16));
    desc->setTextColor(PLColor::pl_color("#FFFFFF"));
    // descTips is read only here, during construction, so changing it later does not change the
    // shown text.
    desc->setText(popoverText(descTips));
    desc_ = desc;

    confirm_ = PLPrimaryButton::greenButtonWithTitle(popoverText("Confirm"), container);
    confirm_->setFocusPolicy(Qt::NoFocus);
    connect(confirm_, &PLPrimaryButton::clicked, this, [this] { confirmClicked(); });
    cancel_ = PLPrimaryButton::greyButtonWithTitle(popoverText("Cancel"), container);
    cancel_->setFocusPolicy(Qt::NoFocus);
    connect(cancel_, &PLPrimaryButton::clicked, this, [this] { cancelClicked(); });

    // With a width of 400 the 64-pixel logo sits at x 168, 36 down; its bottom() is 99, so the
    // text goes 17 below it at y 117. The 117 by 44 buttons sit 24 from each side (cancel at x
    // 259) and 36 above the bottom.
    container->relayout = [this, container] {
        const int w = container->width(), h = container->height();
        logo_->setGeometry((w - 64) / 2, 36, 64, 64);
        desc_->adjustSize();
        desc_->move((w - desc_->width()) / 2, logo_->geometry().bottom() + 1 + 17);
        confirm_->setGeometry(24, h - 36 - 44, 117, 44);
        cancel_->setGeometry(w - 24 - 117, h - 36 - 44, 117, 44);
    };
    // Sizing the container to the view and running the closure directly gives the children their
    // places before any resize event arrives.
    container->resize(size());
    container->relayout();
}

void PLAppExitConfirmView::cancelClicked() {
    // The presenter may delete this view inside.
    if (auto event = cancelEvent) event();
}

void PLAppExitConfirmView::confirmClicked() {
    // The closure runs from a copy, so it stays alive even if it deletes this view or clears
    // confirmEvent; an empty closure does nothing.
    if (auto event = confirmEvent) event();
}
