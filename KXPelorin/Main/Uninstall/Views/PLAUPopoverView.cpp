/*
 * A fixed-width panel that explains a failed removal: a wrapped plain-text label at most 260
 * points wide and a flat link button to the help page. A click on the panel, and opening the help
 * page, both close the shared popover. The panel paints its own background.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAUPopoverView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "KXPelorin/Main/Common/View/PLLinkButton.h"
#include "KXPelorin/Main/Common/View/PLPopoverBox.h"
#include "KXPelorin/Main/Common/WebPage.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUFlowKit.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"

PLAUPopoverView::PLAUPopoverView(QWidget* parent) : QWidget(parent) { setUI(); }

void PLAUPopoverView::setUI() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    label_ = auflow::label(this, PLFont::systemFont(12), "#FFFFFFAD", Qt::AlignJustify);
    label_->setAlignment(Qt::AlignJustify | Qt::AlignTop);
    label_->setLineBreakMode(PLLabel::LineBreakMode::WordWrapping);
    label_->setWordWrap(true);
    // Plain text, so any < or & in a message shows as written rather than as markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setMaximumWidth(260);
    label_->setText(auflow::text(
        "Due to insufficient permissions to remove a file that requires your authorization, please display this "
        "file in the Finder and remove it manually."));
    column->addWidget(label_);
    linkButton_ = new PLLinkButton(this);
    linkButton_->setText(auflow::text("learn more"));
    linkButton_->setFont(PLFont::systemFont(12));
    linkButton_->setFlat(true);
    linkButton_->setFocusPolicy(Qt::NoFocus);
    linkButton_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: #3C82F0; text-align: left; }"));
    linkButton_->setFixedWidth(120);
    linkButton_->setMinimumHeight(20);
    connect(linkButton_, &QPushButton::clicked, this, [this] { openMacOfficialWeb(); });
    column->addSpacing(0);
    column->addWidget(linkButton_, 0, Qt::AlignLeft);
    // Without a help page there is nothing to learn more from.
    linkButton_->setHidden(!WebPage::available("HELP_URL"));
    // 276 is the label's 260 plus the 8-point margins on each side.
    setFixedWidth(276);
}

void PLAUPopoverView::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    // A nullopt message shows as an empty label; adjustSize lets the panel's height follow the
    // wrapped text.
    label_->setText(QString::fromStdString(message_.value_or(std::string())));
    adjustSize();
}

void PLAUPopoverView::openMacOfficialWeb() {
    WebPage::open("Help page", "HELP_URL", "");
    // The popover closes after the open call returns.
    PLPopoverBox::dismiss();
}

void PLAUPopoverView::mousePressEvent(QMouseEvent* event) {
    // Accepting keeps the press from reaching the parent widget before the popover closes.
    event->accept();
    PLPopoverBox::dismiss();
}

void PLAUPopoverView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), auflow::colour("#2D3A53")); }
