/*
 * Builds a horizontally scrolling strip of category tiles, one per filter item, in at most two
 * sections divided by a thin line. Each tile watches its filter model's checked state and shows or
 * hides a check mark. Highlight state lives in the filter models, so after any change every tile
 * rereads its model through setContentData. A click on a tile calls selectItem, which clears the
 * view model's highlights and highlights that tile's model. It then reports the section and index
 * through didSelectItem.
 */
#include "PLDupFileCategoryView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"
#include "KXPelorin/Main/Common/View/NoScrollerScrollView.h"
#include "PLDupFileText.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"

PLDupFileCategoryViewItem::PLDupFileCategoryViewItem(QWidget* parent) : QWidget(parent) {
    setFixedSize(64, 64);
    bgView = new QWidget(this);
    // The background is created first, so the icon and labels draw above it.
    bgView->setGeometry(rect());
    bgView->setAttribute(Qt::WA_StyledBackground);
    typeImageView = new QLabel(this);
    typeImageView->setGeometry(20, 8, 24, 24);
    typeImageView->setScaledContents(true);
    selectedImageView = new QLabel(this);
    selectedImageView->setGeometry(46, 4, 14, 14);
    selectedImageView->setScaledContents(true);
    QImage check = PLImage::named(QStringLiteral("icon_dupfile_checked"));
    // Without the image, a text check mark is shown, coloured green by the style sheet below.
    if (check.isNull()) selectedImageView->setText(QStringLiteral("✓"));
    else selectedImageView->setPixmap(QPixmap::fromImage(check));
    selectedImageView->setStyleSheet(QStringLiteral("color: #00DA4A;"));
    selectedImageView->hide();
    typeLabel = PLLabel::pl_label(this);
    typeLabel->setGeometry(0, 38, 64, 18);
    typeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    typeLabel->setFont(PLFont::systemFont(11));
    typeLabel->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
}

PLDupFileCategoryViewItem::~PLDupFileCategoryViewItem() {
    if (model_) model_->removeIsCheckedObserver(checkedObservation_);
}

void PLDupFileCategoryViewItem::setModel(std::shared_ptr<PLDupFileFilterModel> model) {
    // The observer on the old model is removed first, so a reused tile stops reacting to it.
    if (model_) model_->removeIsCheckedObserver(checkedObservation_);
    model_ = std::move(model);
    checkedObservation_ = 0;
    if (model_) {
        // The model may call the observer after the tile is deleted; the QPointer turns such calls
        // into no-ops.
        QPointer<PLDupFileCategoryViewItem> weak = this;
        checkedObservation_ = model_->addIsCheckedObserver([weak](bool checked) {
            if (!weak) return;
            weak->isChecked_ = checked;
            weak->selectedImageView->setVisible(checked);
        });
    }
    // Reads the new model's title, highlight and checked state at once.
    setContentData();
}

void PLDupFileCategoryViewItem::setContentData() {
    if (!model_) return;
    typeLabel->setText(dupfile::text(model_->title()));
    updateStatus(model_->isHlight());
    isChecked_ = model_->isChecked();
    selectedImageView->setVisible(isChecked_);
}

void PLDupFileCategoryViewItem::setBackground(const QColor& colour) {
    // Set as a style sheet with 0–255 components, so an alpha of 0.15 becomes about 38.
    bgView->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: 8px;")
                              .arg(colour.red())
                              .arg(colour.green())
                              .arg(colour.blue())
                              .arg(colour.alpha()));
}

void PLDupFileCategoryViewItem::updateStatus(bool selected) {
    if (!model_) return;
    // A highlighted tile uses its icon name with "_hlight" appended: "icon_x" becomes
    // "icon_x_hlight".
    const QString icon = QString::fromStdString(model_->icon()) + (selected ? QStringLiteral("_hlight") : QString());
    typeImageView->setPixmap(QPixmap::fromImage(PLImage::named(icon)));
    setBackground(selected ? QColor::fromRgbF(0, 0.854f, 0.289f, 0.15f) : QColor(0, 0, 0, 0));
    typeLabel->setTextColor(selected ? QColor(0x00, 0xDA, 0x4A) : QColor::fromRgbF(1, 1, 1, 0.68f));
}

void PLDupFileCategoryViewItem::mousePressEvent(QMouseEvent* event) {
    // The click fires on press, not on release.
    if (event->button() == Qt::LeftButton && clicked) clicked();
}

void PLDupFileCategoryViewItem::enterEvent(QEnterEvent*) {
    // Hover tints only tiles that are not highlighted, so the highlight colour stays.
    if (model_ && !model_->isHlight()) setBackground(QColor(255, 255, 255, 13));
}

void PLDupFileCategoryViewItem::leaveEvent(QEvent*) {
    if (model_ && !model_->isHlight()) setBackground(QColor(0, 0, 0, 0));
}

PLDupFileCategoryView::PLDupFileCategoryView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    setObjectName(QStringLiteral("PLDupFileCategoryView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#PLDupFileCategoryView { background: rgba(11,18,31,153); }"));
    setFixedHeight(96);
    auto* scroll = new NoScrollerScrollView(this);
    // The strip has no parent here; setWidget below makes the scroll area its owner.
    auto* strip = new QWidget;
    row_ = new QHBoxLayout(strip);
    row_->setContentsMargins(0, 16, 0, 16);
    row_->setSpacing(8);
    // The trailing stretch keeps the tiles packed to the left; rebuild inserts before it and keeps
    // it.
    row_->addStretch(1);
    scroll->setWidget(strip);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 0, 0);
    layout->addWidget(scroll);
    setFilters(viewModel_->filterDataArray());
}

void PLDupFileCategoryView::setFilters(Filters filters) {
    filters_ = std::move(filters);
    rebuild();
}

void PLDupFileCategoryView::rebuild() {
    // Tiles are deleted directly, which also takes them out of the layout.
    for (auto& section : items_)
        for (auto* item : section) delete item;
    items_.clear();
    while (row_->count() > 1) delete row_->takeAt(0)->widget();
    int position = 0;
    // Both sections always get an entry in `items_`, even when `filters_` holds fewer, so
    // itemAt(1, …) finds an empty list. Filters beyond the second are not shown.
    for (std::size_t s = 0; s < 2; ++s) {
        items_.emplace_back();
        if (s >= filters_.size()) continue;
        if (s > 0) {
            // The section header: a thin line in a 20-point gap.
            auto* header = new QWidget;
            // The 20-point gap minus one layout spacing of 8 gives 12; the spacing on each side
            // makes up the rest.
            header->setFixedSize(20 - 8, 64);
            auto* line = new QWidget(header);
            // A 1-pixel line at x = 6, spanning 18 to 46 of the 64-high header.
            line->setGeometry(header->width() / 2, 18, 1, 28);
            line->setAttribute(Qt::WA_StyledBackground);
            line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,26);"));
            row_->insertWidget(position++, header);
        }
        const auto& tiles = filters_[s]->items();
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            auto* item = new PLDupFileCategoryViewItem;
            item->setModel(tiles[i]);
            const int section = static_cast<int>(s);
            const int index = static_cast<int>(i);
            // Section and index are captured by value, so each tile reports its own position.
            item->clicked = [this, section, index] { selectItem(section, index); };
            row_->insertWidget(position++, item);
            items_.back().push_back(item);
        }
    }
}

void PLDupFileCategoryView::reloadData() {
    // Lets the view model recompute its filter states before each tile rereads its model.
    viewModel_->refreshFilFilterTypeStatus();
    for (auto& section : items_)
        for (auto* item : section) item->setContentData();
}

void PLDupFileCategoryView::resetHighlight() {
    // A forced reset of the view model drops its sections; the strip keeps and clears its own.
    for (const auto& section : filters_)
        for (const auto& filter : section->items()) filter->setIsHlight(false);
    // Highlights the first tile of the first section.
    if (!filters_.empty() && !filters_.front()->items().empty()) filters_.front()->items().front()->setIsHlight(true);
    for (auto& tiles : items_)
        for (auto* each : tiles) each->setContentData();
}

void PLDupFileCategoryView::selectItem(int section, int item) {
    auto* tile = itemAt(section, item);
    // An index with no tile, or a tile without a model, is ignored.
    if (!tile || !tile->model()) return;
    auto model = tile->model();
    // The view model's highlights are cleared first, so only the clicked model ends up
    // highlighted.
    viewModel_->resetDupFilesFilterHlight();
    model->setIsHlight(true);
    for (auto& tiles : items_)
        for (auto* each : tiles) each->setContentData();
    // Reported after every tile has been redrawn.
    if (didSelectItem) didSelectItem(model, section, item);
}

PLDupFileCategoryViewItem* PLDupFileCategoryView::itemAt(int section, int item) const {
    // Negative or out-of-range indices give null.
    if (section < 0 || item < 0 || section >= static_cast<int>(items_.size())) return nullptr;
    const auto& tiles = items_[static_cast<std::size_t>(section)];
    return item < static_cast<int>(tiles.size()) ? tiles[static_cast<std::size_t>(item)] : nullptr;
}
