/*
 * Builds the dialog shown after an uninstall that left files behind, on the shared dialog frame.
 * The rich-text title gets a question-mark button beside it. A card list makes one
 * PLAURemoveExceptionCell per application, and the finish button calls confirmEvent. The
 * constructor runs setupUI, so tableView_ and titleLabel_ exist before setSelectedApps uses them.
 * setSelectedApps reloads the cards and rewrites the title from the view model's count. The
 * question mark opens TipPanel in a popover anchored to the button.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAURemoveExceptionView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "KXPelorin/Main/Common/View/ViewKit.h"
#include "KXPelorin/Main/Common/View/PLPopoverBox.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUCardList.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUFlowKit.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemoveExceptionCell.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"

namespace {

// The global tip's panel: the label with 8 around it, at most 300 wide.
class TipPanel : public QWidget {
public:
    // The label wraps words within 300 wide; adjustSize sizes the panel to the label plus its
    // margins before the popover places it.
    TipPanel() {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        auto* label = auflow::label(this, PLFont::systemFont(12), "#FFFFFFAD", Qt::AlignLeft);
        label->setLineBreakMode(PLLabel::LineBreakMode::WordWrapping);
        label->setWordWrap(true);
        label->setMaximumWidth(300);
        label->setText(auflow::text("Remove.global.authtip"));
        column->addWidget(label);
        adjustSize();
    }

protected:
    // Fills the whole rect on every paint, so the panel always draws its own solid colour behind
    // the muted text.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), auflow::colour("#2D3A53")); }
};

}  // namespace

PLAURemoveExceptionView::PLAURemoveExceptionView(std::shared_ptr<PLAUViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    setupUI();
}

void PLAURemoveExceptionView::setupUI() {
    const auto parts = auflow::dialogFrame(this, "#25354d", "Remove.tips");
    titleLabel_ = parts.title;
    titleLabel_->setTextFormat(Qt::RichText);
    // The question mark sits at the title's right edge.
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    // The cast relies on dialogFrame giving the content a vertical layout. The title leaves that
    // layout and returns inside the row at index 0, so it stays on top. It keeps its parent
    // throughout.
    auto* inner = static_cast<QVBoxLayout*>(parts.content->layout());
    inner->removeWidget(titleLabel_);
    titleRow->addWidget(titleLabel_);
    questionButton_ = viewkit::imageButton(parts.content, QStringLiteral("icon_uninstall_question"), 36);
    connect(questionButton_, &QPushButton::clicked, this, [this] { showPopover(); });
    titleRow->addWidget(questionButton_, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    inner->insertLayout(0, titleRow);
    parts.body->addSpacing(16);
    // The list calls this factory for each card it needs.
    tableView_ = new PLAUCardList([] { return new PLAURemoveExceptionCell; }, parts.content);
    parts.body->addWidget(tableView_, 1);
    finishButton_ = auflow::dialogButton(false, "Remove.Finish", parts.bar);
    connect(finishButton_, &QAbstractButton::clicked, this, [this] {
        // With no confirmEvent set, the click does nothing.
        if (confirmEvent) confirmEvent();
    });
    parts.barLayout->addWidget(finishButton_, 0, Qt::AlignCenter);
}

void PLAURemoveExceptionView::setSelectedApps(std::optional<AppList> apps) {
    selectedApps_ = std::move(apps);
    tableView_->reload(selectedApps_);
    const auto count = viewModel_->removeExceptionFileCount();
    // The count is padded with spaces and drawn green, then the phrase in muted white. Example: a
    // count of 1 gives " 1 " plus the singular phrase; 0 or 3 take the plural.
    titleLabel_->setText(auflow::run(QStringLiteral(" %1 ").arg(count), "#00B743", 20, true) +
                         auflow::run(auflow::text(count == 1 ? "item needs to be removed manually"
                                                             : "items need to be removed manually"),
                                     "#ffffffad", 20, true));
}

void PLAURemoveExceptionView::showPopover() {
    // Anchored to the button's own rect, on its top edge.
    PLPopoverBox::show(new TipPanel, questionButton_->rect(), questionButton_, PLRectEdge::minY, true);
}

// Accepting the press keeps it from reaching the widgets behind the dialog.
void PLAURemoveExceptionView::mousePressEvent(QMouseEvent* event) { event->accept(); }
