/*
 * Builds the fixed-height bar under the duplicate-file result. It holds a Rescan button, a box
 * showing how many files and how much size are selected, and a Move to Trash button. Button clicks
 * are forwarded to the rescanEvent and moveToTrashEvent callbacks. The view model's selectedSize
 * observer posts to the main queue before setDataForContentView rereads the model. The destructor
 * removes the observer.
 */
#include "PLDupFileBottomView.h"

#include <QHBoxLayout>
#include <QPointer>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLDupFileText.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "Platform/Dispatch.h"

namespace {

// A small, partly transparent caption that truncates in the middle when it is too narrow.
PLLabel* caption(const QString& text, QWidget* parent) {
    auto* label = PLLabel::pl_label(parent);
    label->setText(text);
    label->setFont(PLFont::systemFont(12));
    label->setTextColor(QColor(255, 255, 255, 138));
    label->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    return label;
}

PLLabel* digits(QWidget* parent) {
    auto* label = PLLabel::pl_label(parent);
    label->setFont(PLFont::kstFont(32));
    label->setTextColor(QColor(255, 255, 255));
    label->setAlignment(Qt::AlignCenter);
    // A minimum width, so a short number still leaves the box some room.
    label->setMinimumWidth(24);
    return label;
}

// Stacks two captions, such as "File" over "selected", with 3-pixel margins above and below.
QWidget* captionPair(QWidget* top, QWidget* bottom, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 3, 0, 3);
    column->setSpacing(0);
    column->addWidget(top);
    column->addWidget(bottom);
    return box;
}

}  // namespace

PLDupFileBottomView::PLDupFileBottomView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("PLDupFileBottomView"));
    setStyleSheet(QStringLiteral("#PLDupFileBottomView { background: #293D57; }"));
    setFixedHeight(76);

    leftButton = PLPrimaryButton::greyButtonWithTitle(dupfile::text("Rescan"), this);
    leftButton->setFixedSize(112, 44);
    rightButton = PLPrimaryButton::greenButtonWithTitle(dupfile::text("Move to Trash"), this);
    rightButton->setFixedSize(240, 44);
    // The callbacks are checked at click time, so the owner may set them after construction.
    connect(leftButton, &QAbstractButton::clicked, this, [this] {
        if (rescanEvent) rescanEvent();
    });
    connect(rightButton, &QAbstractButton::clicked, this, [this] {
        if (moveToTrashEvent) moveToTrashEvent();
    });

    selectedInfoView = new QWidget(this);
    selectedInfoView->setObjectName(QStringLiteral("selectedInfoView"));
    selectedInfoView->setAttribute(Qt::WA_StyledBackground);
    selectedInfoView->setStyleSheet(
        QStringLiteral("#selectedInfoView { border: 1px solid #1D2B40; border-radius: 8px; }"));
    selectedInfoView->setFixedHeight(44);
    countLabel = digits(selectedInfoView);
    sizeLabel = digits(selectedInfoView);
    // Starts empty; setDataForContentView fills it with the unit part of the size text.
    unitlabel = caption(QString(), selectedInfoView);
    auto* separator = new QWidget(selectedInfoView);
    separator->setFixedSize(1, 20);
    separator->setAttribute(Qt::WA_StyledBackground);
    separator->setStyleSheet(QStringLiteral("background: #1D2B40;"));
    auto* info = new QHBoxLayout(selectedInfoView);
    info->setContentsMargins(16, 0, 16, 0);
    info->setSpacing(8);
    info->addWidget(countLabel);
    info->addWidget(captionPair(caption(dupfile::text("File"), selectedInfoView),
                                caption(dupfile::text("selected"), selectedInfoView), selectedInfoView));
    info->addSpacing(8);
    info->addWidget(separator);
    info->addSpacing(8);
    info->addWidget(sizeLabel);
    info->addWidget(captionPair(unitlabel, caption(dupfile::text("selected"), selectedInfoView), selectedInfoView));

    // Rescan sits on the left, and a stretch pushes the info box and Move to Trash to the right,
    // 12 pixels apart.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(0);
    row->addWidget(leftButton);
    row->addStretch(1);
    row->addWidget(selectedInfoView);
    row->addSpacing(12);
    row->addWidget(rightButton);

    // The posted call may run after this view is deleted; the weak pointer turns it into a no-op
    // then.
    QPointer<PLDupFileBottomView> weak = this;
    observation_ = viewModel_->addObserver(PLDupFileViewModel::ObservedProperty::selectedSize, [weak] {
        platform::dispatch::mainQueue()->async([weak] {
            if (weak) weak->setDataForContentView();
        });
    });
    // Fills the labels now, without waiting for a change in the selection.
    setDataForContentView();
}

// Unregisters with the token from addObserver, so the view model stops calling back into a deleted
// view.
PLDupFileBottomView::~PLDupFileBottomView() { viewModel_->removeObserver(observation_); }

void PLDupFileBottomView::setDataForContentView() {
    // Either a positive size or any selected file counts as a selection, so selected zero-byte
    // files still show the box and enable Move to Trash.
    const bool selection = viewModel_->selectedSize() > 0 || viewModel_->hasSelectedFiles();
    selectedInfoView->setVisible(selection);
    rightButton->setEnabled(selection);
    if (!selection) return;
    // The size text is split on spaces: a text such as "12.5 MB" puts "12.5" in sizeLabel and "MB"
    // in unitlabel.
    const QStringList pieces = dupfile::sizeText(viewModel_->selectedSize()).split(QLatin1Char(' '));
    if (!pieces.isEmpty()) {
        sizeLabel->setText(pieces.first());
        unitlabel->setText(pieces.last());
    }
    // The count changes only while the view model has its original duplicate files; otherwise the
    // previous number stays.
    if (viewModel_->originDupFiles()) countLabel->setText(QString::number(viewModel_->selectedCount()));
}
