/*
 * Shows one group of related files as a header row: a tri-state check box, an expand arrow, the
 * group's name and a count of the folders and files it still lists. setModel observes the group's
 * select flag, and the handler runs at once, so the box always reflects the group.
 * setDataForContentView counts only entries that are not removed and phrases the count with
 * singular or plural wording. A tick on the check box writes the group's flag and lets the
 * observer redraw the box. A left click elsewhere on the row flips the arrow, stores the new state
 * on the group and reports it through expandEvent.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAppFileGroupCell.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>

#include <algorithm>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"

using uninstallui::hex;
using Status = PLAppFileGroupCell::PLGroupSelectStatus;

namespace {

// A count of one takes the singular; [one folder][one file].
constexpr const char* kBothCounts[2][2] = {{"%lld folders and %lld files", "%lld folders and %lld file"},
                                           {"%lld folder and %lld files", "%lld folder and %lld file"}};

// Every file still listed was found by its name alone, so a tick on the group selects none of them.
bool foundByNameOnly(const PLAUFileGroup& group) {
    // For example, two listed files that are both hand-only give true, and the first file that is
    // not hand-only gives false at once. A group with no listed files gives false, so it gets no
    // tooltip.
    bool any = false;
    for (const auto& file : group.files()) {
        if (file->isRemoved()) continue;
        if (!file->selectedByHandOnly()) return false;
        any = true;
    }
    return any;
}

}  // namespace

PLAppFileGroupCell::PLAppFileGroupCell(QWidget* parent) : QWidget(parent) {
    // Group rows carry a fixed tint, while file and application rows start transparent.
    backgroundView = new RoundedPanel(this, hex("#6886A133"), 8);
    checkButton = uninstallui::checkButton(backgroundView);
    iconImageView = new QLabel(backgroundView);
    tileLabel = uninstallui::rowLabel(backgroundView, 12, "#FFFFFF");
    subTitleLabel = uninstallui::rowLabel(backgroundView, 12, "#FFFFFFAD");
    setupUI();
}

PLAppFileGroupCell::~PLAppFileGroupCell() { cancelObserve(); }

void PLAppFileGroupCell::setupUI() {
    connect(checkButton, &QPushButton::clicked, this, [this] { toggleSelected(); });
    iconImageView->setScaledContents(true);
    iconImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Starts on the down arrow to match the initial isExpanded_ of true; the imageName property is
    // kept equal to the pixmap's name, here and in setIsExpanded.
    iconImageView->setPixmap(QPixmap::fromImage(PLImage::named(QStringLiteral("icon_common_arrow_triangle_down"))));
    iconImageView->setProperty("imageName", QStringLiteral("icon_common_arrow_triangle_down"));
    subTitleLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tileLabel->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
}

void PLAppFileGroupCell::resizeEvent(QResizeEvent*) { layoutContent(); }

void PLAppFileGroupCell::layoutContent() {
    // The panel is inset 16 px on each side and 4 px top and bottom; std::max keeps the sizes from
    // going negative on a tiny row.
    backgroundView->setGeometry(16, 4, std::max(0, width() - 32), std::max(0, height() - 8));
    const int h = backgroundView->height();
    const int w = backgroundView->width();
    checkButton->setGeometry(4, (h - 32) / 2, 32, 32);
    // The 16 px arrow starts at x = 32, 4 px inside the 32 px check button's right edge.
    iconImageView->setGeometry(4 + 32 - 4, (h - 16) / 2, 16, 16);
    // Even an empty count reserves 16 px.
    const int subWidth = std::max(16, subTitleLabel->sizeHint().width());
    subTitleLabel->setGeometry(w - 12 - subWidth, (h - 20) / 2, subWidth, 20);
    // The arrow's right() is 32 + 16 - 1 = 47, so the title starts at 52.
    const int left = iconImageView->geometry().right() + 1 + 4;
    // With w = 600 and a 100 px count, the count sits at x = 488 and the title is 488 - 4 - 52 =
    // 432 px wide.
    tileLabel->setGeometry(left, (h - 20) / 2, std::max(0, subTitleLabel->x() - 4 - left), 20);
}

void PLAppFileGroupCell::cancelObserve() {
    if (model_ && selectedObservation_) model_->removeObserver(selectedObservation_);
    selectedObservation_ = 0;
}

void PLAppFileGroupCell::setModel(std::shared_ptr<PLAUFileGroup> model) {
    if (model) {
        cancelObserve();
        model_ = std::move(model);
        QPointer<PLAppFileGroupCell> weak(this);
        // The handler holds only a weak reference, so it owns no share of the group, and it does
        // nothing once the group is freed.
        std::weak_ptr<PLAUFileGroup> shown = model_;
        // Told now, then of every write.
        selectedObservation_ = model_->addObserver(
            PLAUFileGroup::kSelectFlag,
            [weak, shown] {
                auto group = shown.lock();
                if (weak && group) weak->setSelectStatus(uninstallui::statusOf(group->selectFlag()));
            },
            true);
    }
    setDataForContentView();
}

void PLAppFileGroupCell::setDataForContentView() {
    if (!model_) return;
    tileLabel->setText(QString::fromStdString(model_->groupName()));
    long long files = 0;
    long long folders = 0;
    for (const auto& file : model_->files()) {
        if (file->isRemoved()) continue;
        // Each listed entry that is not removed is counted once, as a folder or as a file.
        ++(file->isDirectory() ? folders : files);
    }
    QString counts;
    // Binary groups show no count at all.
    if (model_->groupType() == PLRelatedFileType::binary)
        counts.clear();
    else if (folders > 0 && files > 0)
        counts = uninstallui::format(kBothCounts[folders == 1][files == 1], folders, files);
    else if (folders > 0)
        counts = uninstallui::format(folders == 1 ? "%lld folder" : "%lld folders", folders);
    else
        counts = uninstallui::format(files == 1 ? "%lld file" : "%lld files", files);
    subTitleLabel->setText(counts);
    const QString why = foundByNameOnly(*model_) ? uninstallui::text("found by name only") : QString();
    setToolTip(why);
    checkButton->setToolTip(why);
    // setSelectStatus repaints only when the status differs, so rebinding to a group in the same
    // state costs no redraw.
    setSelectStatus(uninstallui::statusOf(model_->selectFlag()));
    setIsExpanded(model_->isExpanded());
    layoutContent();
}

void PLAppFileGroupCell::setSelectStatus(Status status) {
    // The status is stored even when unchanged, which keeps selectStatus_ the single record of
    // what the box shows.
    if (status != selectStatus_) uninstallui::setImage(checkButton, uninstallui::checkboxImage(status));
    selectStatus_ = status;
}

void PLAppFileGroupCell::setIsExpanded(bool expanded) {
    isExpanded_ = expanded;
    const QString name = expanded ? QStringLiteral("icon_common_arrow_triangle_down")
                                  : QStringLiteral("icon_common_arrow_triangle_up");
    iconImageView->setPixmap(QPixmap::fromImage(PLImage::named(name)));
    iconImageView->setProperty("imageName", name);
}

void PLAppFileGroupCell::toggleSelected() {
    // Only an empty box gets ticked; a full or partial box is cleared.
    if (selectStatus_ == Status::unselected) {
        if (!model_) {
            // Without a group, the box just shows all.
            setSelectStatus(Status::all);
            return;
        }
        // The group's observer shows what the tick selected; when it could select nothing, the
        // user is told why at once rather than seeing the box stay empty.
        model_->setSelectFlag(1);
        if (model_->selectFlag() == 0 && !toolTip().isEmpty())
            QToolTip::showText(checkButton->mapToGlobal(QPoint(0, checkButton->height())), toolTip(), checkButton);
    } else {
        // Clearing redraws at once instead of waiting for the observer.
        setSelectStatus(Status::unselected);
        if (model_) model_->setSelectFlag(0);
    }
}

void PLAppFileGroupCell::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Until the detail installs expandEvent, clicks on the row do nothing, not even flip the
    // arrow.
    if (event->button() != Qt::LeftButton || !expandEvent) return;
    setIsExpanded(!isExpanded_);
    if (model_) model_->setIsExpanded(isExpanded_);
    // Calls a copy, so the handler stays alive even if it reassigns expandEvent while it runs.
    auto callback = expandEvent;
    callback(isExpanded_);
}
