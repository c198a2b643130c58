/*
 * Builds the confirm dialog inside the frame from auflow::dialogFrame: a title, a card list of
 * PLAUConfirmCell, and a bar with cancel and confirm buttons. The buttons forward to cancelEvent
 * and confirmEvent. setSelectedApps stores the applications and rebuilds the cards at once.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAUConfirmView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUCardList.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUConfirmCell.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUFlowKit.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "PLLib/Logs/PLLog.h"

PLAUConfirmView::PLAUConfirmView(QWidget* parent) : QWidget(parent) { setupUI(); }

void PLAUConfirmView::setupUI() {
    const auto parts = auflow::dialogFrame(this, "#25354d", "Remove.tips");
    title_ = parts.title;
    parts.body->addSpacing(16);
    tableView_ = new PLAUCardList([] { return new PLAUConfirmCell; }, parts.content);
    parts.body->addWidget(tableView_, 1);
    cancelButton_ = auflow::dialogButton(false, "pop.cancel", parts.bar);
    PLDialogBox::setCancelButton(cancelButton_);
    confirmButton_ = auflow::dialogButton(true, "pop.sure", parts.bar);
    parts.barLayout->addWidget(cancelButton_, 0, Qt::AlignVCenter);
    parts.barLayout->addStretch(1);
    parts.barLayout->addWidget(confirmButton_, 0, Qt::AlignVCenter);
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] {
        if (cancelEvent) cancelEvent();
    });
    connect(confirmButton_, &QAbstractButton::clicked, this, [this] {
        // With no handler set, the click leaves the button enabled and does nothing.
        if (!confirmEvent) return;
        // One removal per dialog: a second click (a double click) starts nothing more.
        confirmButton_->setEnabled(false);
        confirmEvent();
    });
}

void PLAUConfirmView::setSelectedApps(std::optional<AppList> apps) {
    selectedApps_ = std::move(apps);
    // An absent list leaves the dialog with no cards.
    tableView_->reload(selectedApps_);
}

// Accepting presses keeps clicks on the dialog from passing on to its parent widget.
void PLAUConfirmView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void PLAUConfirmView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The dialog is up and takes clicks from here on.
    PLLog::info("uninstaller page: confirm");
}
