/*
 * Builds the dialog shown while removal runs. A looping animation starts at construction, above a
 * fixed status line. An auto progress bar calls removeFinished when it completes. A finish button
 * styled dim is created disabled. The caller drives the bar, and the title label is exposed
 * through titleLabel.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAURemovingView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUFlowKit.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"

PLAURemovingView::PLAURemovingView(QWidget* parent) : QWidget(parent) { setupUI(); }

void PLAURemovingView::setupUI() {
    const auto parts = auflow::dialogFrame(this, "#1D2B40", "Removing application");
    title_ = parts.title;
    parts.body->addSpacing(83);
    auto* animation = new PLAnimationView(QStringLiteral("uninstall_removing"), parts.content);
    animation->setFixedSize(200, 200);
    animation->setLoopMode(PLAnimationView::LoopMode::loop);
    animation->play();
    parts.body->addWidget(animation, 0, Qt::AlignHCenter);
    parts.body->addSpacing(12);
    auto* status = auflow::label(parts.content, PLFont::systemFont(14), "#FFFFFFAD", Qt::AlignHCenter);
    status->setText(auflow::text("Removing, please wait"));
    parts.body->addWidget(status, 0, Qt::AlignHCenter);
    parts.body->addSpacing(24);
    progressBar_ = new PLAutoLinearProgressBar(QRect(), parts.content);
    progressBar_->setFixedSize(359, 22);
    // The completion may run after the view is gone; the guard then skips it.
    QPointer<PLAURemovingView> weak = this;
    // The reported value is ignored; completion alone calls removeFinished, if set.
    progressBar_->setCompletion([weak](double) {
        if (weak && weak->removeFinished) weak->removeFinished();
    });
    parts.body->addWidget(progressBar_, 0, Qt::AlignHCenter);
    parts.body->addStretch(1);

    finishButton_ = new QPushButton(auflow::text("Remove.Finish"), parts.bar);
    finishButton_->setObjectName(QStringLiteral("finishButton"));
    finishButton_->setFixedSize(240, 44);
    finishButton_->setFocusPolicy(Qt::NoFocus);
    finishButton_->setFont(PLFont::systemFont(16));
    // The object-name selector limits the style to this button.
    finishButton_->setStyleSheet(QStringLiteral(
        "#finishButton { color: rgba(255,255,255,0.4); background: #3B5470; border: 1px solid #1D2B40; border-radius: 8px; }"));
    // The removal ends the dialog, never the user.
    finishButton_->setEnabled(false);
    // Connected although disabled; it only fires if something enables the button.
    connect(finishButton_, &QPushButton::clicked, this, [this] {
        if (removeFinished) removeFinished();
    });
    parts.barLayout->addWidget(finishButton_, 0, Qt::AlignCenter);
}

// Accepting the press keeps it from reaching the widgets behind the dialog.
void PLAURemovingView::mousePressEvent(QMouseEvent* event) { event->accept(); }
