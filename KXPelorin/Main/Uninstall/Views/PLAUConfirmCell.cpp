/*
 * Gives the confirm dialog's cards their parts. The header shows the total size of the
 * application's selected files, and each file row has a Finder button that appears on hover. The
 * list of selected files that are not yet removed also decides whether the card can open.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAUConfirmCell.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/Main/Common/View/ViewKit.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUFlowKit.h"
#include "PLLib/Appearance/PLLabel.h"

void PLSelectedAppInfoCell::setDataForContentView() {
    if (!model()) return;
    PLAUAppRow::setDataForContentView();
    std::uint64_t size = 0;
    // Sums every selected file in every group, whether it has been removed or not.
    for (const auto& group : model()->fileGroups())
        for (const auto& file : group->files())
            if (file->isSelected()) size += file->fileSize();
    subTitleLabel->setText(auflow::sizeText(size));
}

PLAppSelectedFileCell::PLAppSelectedFileCell(QWidget* parent) : PLAUFileRow(parent) {
    setAttribute(Qt::WA_Hover);
    finderButton = viewkit::imageButton(this, QStringLiteral("icon_common_arrow_finder"), 32);
    finderButton->setIconSize(QSize(20, 20));
    // Stays hidden until the pointer enters the row; enterEvent shows it and leaveEvent hides it
    // again.
    finderButton->hide();
    connect(finderButton, &QPushButton::clicked, this, [this] { toggleToFinder(); });
    middle->addWidget(finderButton, 0, Qt::AlignVCenter);
}

void PLAppSelectedFileCell::toggleToFinder() {
    if (model_) auflow::revealer()(model_->filePath());
}

void PLAppSelectedFileCell::enterEvent(QEnterEvent* event) {
    PLAUFileRow::enterEvent(event);
    finderButton->show();
}

void PLAppSelectedFileCell::leaveEvent(QEvent* event) {
    PLAUFileRow::leaveEvent(event);
    finderButton->hide();
}

std::vector<std::shared_ptr<PLFileObject>> PLAUConfirmCell::listedFiles() const {
    std::vector<std::shared_ptr<PLFileObject>> files;
    if (!model()) return files;
    for (const auto& group : model()->fileGroups())
        for (const auto& file : group->files())
            if (file->isSelected() && !file->isRemoved()) files.push_back(file);
    return files;
}
