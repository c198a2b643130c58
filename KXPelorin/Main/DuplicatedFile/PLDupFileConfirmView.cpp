#include "PLDupFileConfirmView.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLDupFileCleaningView.h"
#include "PLDupFileText.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"

PLDupFileConfirmView::PLDupFileConfirmView(QWidget* parent) : QWidget(parent) {
    resize(720, 560);
    setObjectName(QStringLiteral("confirmContainer"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#confirmContainer { background: #293D57; }"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 24, 0, 0);
    page->setSpacing(16);
    auto* title = PLLabel::pl_label(this);
    title->setText(dupfile::text("Are you sure you want to clean the following files?"));
    title->setFont(PLFont::systemFont(20, QFont::DemiBold));
    title->setTextColor(Qt::white);
    title->setContentsMargins(24, 0, 24, 0);
    page->addWidget(title);
    listView = new QListWidget(this);
    listView->setSelectionMode(QAbstractItemView::NoSelection);
    listView->setTextElideMode(Qt::ElideMiddle);
    listView->setUniformItemSizes(true);
    listView->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; color: white; }"));
    page->addWidget(listView, 1);
    auto [bar, buttons] = PLDupFileDialogFrame::buttonBar(this);
    cancelButton = PLPrimaryButton::greyButtonWithTitle(dupfile::text("Cancel"), bar);
    PLDialogBox::setCancelButton(cancelButton);
    sureButton = PLPrimaryButton::greenButtonWithTitle(dupfile::text("Confirm"), bar);
    for (auto* button : {cancelButton, sureButton}) {
        button->setFixedSize(240, 44);
        button->setFocusPolicy(Qt::NoFocus);
    }
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addSpacing(16);
    buttons->addWidget(sureButton);
    buttons->addStretch(1);
    page->addWidget(bar);
    connect(cancelButton, &QAbstractButton::clicked, this, [this] {
        if (cancelAction) cancelAction();
    });
    connect(sureButton, &QAbstractButton::clicked, this, [this] {
        if (sureAction) sureAction();
    });
}

void PLDupFileConfirmView::setSelectedFiles(const std::vector<std::shared_ptr<PLFileObject>>& files) {
    listView->clear();
    for (const auto& file : files) {
        // Plain text: a name is never markup.
        auto* item = new QListWidgetItem(QStringLiteral("%1 — %2 — %3")
                                             .arg(QString::fromStdString(file->fileName()),
                                                  QString::fromStdString(file->filePath()),
                                                  dupfile::sizeText(file->fileSize())),
                                         listView);
        item->setToolTip(QString::fromStdString(file->filePath()));
    }
}
