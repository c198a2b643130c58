/*
 * Provides the right pane of the uninstaller and its three pages. The content view fills its
 * header labels from a PLAUModel. It also builds a two-level item model of file groups and their
 * not-removed files; the outline turns each row into a reused cell through viewFor. The view
 * model's refresh notification rebuilds that outline. PLAppDetaiView watches the model's isLoaded
 * and switches between the content page, the loading page and the lazily made empty page. Each
 * switch hides the old page and fades the new one in from kFadeRise below its place.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAppDetaiView.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVariantAnimation>

#include <algorithm>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppFileCell.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppFileGroupCell.h"
#include "KXPelorin/Main/Uninstall/Views/PLRowOutlineView.h"
#include "KXPelorin/Main/Uninstall/Views/UninstallViewKit.h"
#include "KXPelorin/Utils/Extension/DateExtension.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "Platform/Layout.h"

using uninstallui::hex;
using uninstallui::text;

namespace {

// Item roles: the index into groups_ and files_, and the file's index within its group; -1 marks a
// group row.
constexpr int kGroupRole = Qt::UserRole + 1;
constexpr int kFileRole = Qt::UserRole + 2;
// Reuse identifiers that let the outline hand back cells of the right class.
constexpr const char* kGroupCell = "PLAppFileGroupCell";
constexpr const char* kFileCell = "PLAppFileCell";

PLLabel* headerLabel(QWidget* parent) {
    auto* label = PLLabel::pl_label(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(PLFont::systemFont(12));
    label->setTextColor(hex("#FFFFFFAD"));
    return label;
}

// A missing date gives an empty string after the caption.
QString dateText(const std::optional<platform::Date>& date) {
    return date ? QString::fromStdString(DateExtension::pl_dateString(*date)) : QString();
}

// Shared by the loading and empty views, which differ only in font size.
QPushButton* showAllButton(QWidget* parent, double fontSize) {
    auto* button = new QPushButton(text("Show all apps"), parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(PLFont::systemFont(fontSize));
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #476380; border: 1px solid #1D2B40;"
                                         " border-radius: 8px; }"));
    return button;
}

}  // namespace

// ---- content ----------------------------------------------------------------------------------

PLAppDetaiContentView::PLAppDetaiContentView(QWidget* parent) : QWidget(parent) {
    sourceLabel = headerLabel(this);
    sizeLabel = headerLabel(this);
    installDateLabel = headerLabel(this);
    lastUseDateLabel = headerLabel(this);
    outlineView = new PLRowOutlineView(this);
    rows_ = new QStandardItemModel(this);
    setupUI();
    auto& center = platform::NotificationCenter::defaultCenter();
    QPointer<PLAppDetaiContentView> weak(this);
    // The notification may arrive after this view is destroyed; the QPointer check then skips the
    // rebuild.
    refresh_ = platform::ObserverToken(
        center, center.addObserver(PLAUViewModel::kAppDetailRefreshNotification, [weak](const platform::Notification&) {
            if (weak) weak->reloadOutline();
        }));
}

PLAppDetaiContentView::~PLAppDetaiContentView() = default;

void PLAppDetaiContentView::setupUI() {
    outlineView->setModel(rows_);
    // Group rows (no valid parent) are 48 tall, file rows 68.
    outlineView->heightOfRow = [](const QModelIndex& index) { return index.parent().isValid() ? 68 : 48; };
    outlineView->viewFor = [this](const QModelIndex& index) { return viewFor(index); };
}

void PLAppDetaiContentView::resizeEvent(QResizeEvent*) {
    // Two columns of two rows. Example: width 600 gives half 268, the left column at x 16 and the
    // right at 600-32-268 = 300, rows at y 16 and 44. Narrow widths clamp the width to 0.
    const int half = width() / 2 - 32;
    sourceLabel->setGeometry(16, 16, std::max(0, half), 20);
    sizeLabel->setGeometry(16, 16 + 20 + 8, std::max(0, half), 20);
    installDateLabel->setGeometry(width() - 32 - half, 16, std::max(0, half), 20);
    lastUseDateLabel->setGeometry(width() - 32 - half, 16 + 20 + 8, std::max(0, half), 20);
    // bottom() is y+height-1, so +1 gives 64 and the outline starts at 76. It fills the height
    // down to 16 above the bottom.
    const int top = sizeLabel->geometry().bottom() + 1 + 12;
    outlineView->scrollView()->setGeometry(0, top, width(), std::max(0, height() - 16 - top));
}

void PLAppDetaiContentView::setModel(std::shared_ptr<PLAUModel> model) {
    model_ = std::move(model);
    setDataForContentView();
}

void PLAppDetaiContentView::setDataForContentView() {
    if (!model_) return;
    // Loading decides how source and size read and whether the outline is rebuilt.
    const bool loaded = model_->isLoaded();
    if (loaded) {
        QString source = text("other");
        // Linux has no App Store: there a bundle with a store receipt names no program.
        const bool linux = platform::Layout::kind() == platform::LayoutKind::linux;
        // Only store apps change the source; a flatpak names its own store.
        if (model_->isStoreApp())
            source = model_->flatpakApp() ? QString::fromStdString(model_->storeName())
                                          : (linux ? text("store.source") : QStringLiteral("Mac App Store"));
        sourceLabel->setText(text("source") + QLatin1Char(' ') + source);
        sizeLabel->setText(text("size") + QLatin1Char(' ') + uninstallui::sizeText(model_->totalSize()));
    } else {
        sourceLabel->setText(uninstallui::defaultText("calculating"));
        // Until loaded the size shows as a raw number, not through sizeText.
        sizeLabel->setText(text("size") + QLatin1Char(' ') + QString::number(model_->totalSize()));
    }
    installDateLabel->setText(text("installation time") + QLatin1Char(' ') + dateText(model_->installDate()));
    const auto used = model_->lastUsedDate();
    lastUseDateLabel->setText(text("last opened time") + QLatin1Char(' ') +
                              (used ? dateText(used) : uninstallui::defaultText("unused")));
    // An unloaded model leaves the outline's previous rows in place.
    if (loaded) reloadOutline();
}

void PLAppDetaiContentView::reloadOutline() {
    // All three are cleared together so the indices stored in the items keep matching groups_ and
    // files_.
    groups_.clear();
    files_.clear();
    rows_->clear();
    // The groups exist for the views only once the main queue published them with isLoaded.
    if (model_ && model_->isLoaded()) {
        for (const auto& group : model_->fileGroups()) {
            std::vector<std::shared_ptr<PLFileObject>> files;
            for (const auto& file : group->files())
                if (!file->isRemoved()) files.push_back(file);
            // Groups whose files are all removed get no row. Example: a group of 3 with 2 removed
            // gives one child row with file index 0.
            if (files.empty()) continue;
            // Every group opens again; its arrow says so.
            group->setIsExpanded(true);
            auto* item = new QStandardItem;
            // groups_.size() before the push is the index this group receives at the push below.
            item->setData(static_cast<int>(groups_.size()), kGroupRole);
            item->setData(-1, kFileRole);
            for (std::size_t i = 0; i < files.size(); ++i) {
                auto* child = new QStandardItem;
                child->setData(static_cast<int>(groups_.size()), kGroupRole);
                child->setData(static_cast<int>(i), kFileRole);
                item->appendRow(child);
            }
            rows_->appendRow(item);
            groups_.push_back(group);
            files_.push_back(std::move(files));
        }
    }
    outlineView->expandAll();
    outlineView->reloadRows();
}

QWidget* PLAppDetaiContentView::viewFor(const QModelIndex& index) {
    const int group = index.data(kGroupRole).toInt();
    const int file = index.data(kFileRole).toInt();
    // An index outside groups_ yields no cell.
    if (group < 0 || group >= static_cast<int>(groups_.size())) return nullptr;
    if (file < 0) {
        // A cell the outline can reuse is taken; a new one is tagged with the identifier so it can
        // be reused later.
        auto* cell = dynamic_cast<PLAppFileGroupCell*>(outlineView->makeView(QString::fromLatin1(kGroupCell)));
        if (!cell) {
            cell = new PLAppFileGroupCell;
            PLRowOutlineView::setIdentifier(cell, QString::fromLatin1(kGroupCell));
        }
        cell->setModel(groups_[static_cast<std::size_t>(group)]);
        QPointer<PLRowOutlineView> outline(outlineView);
        // The persistent index follows the row; reloadOutline clears rows_, which invalidates it,
        // and the closure then does nothing.
        cell->expandEvent = [outline, item = QPersistentModelIndex(index)](bool expanded) {
            if (!outline || !item.isValid()) return;
            if (expanded)
                outline->expandRecursively(item);
            else
                outline->collapse(item);
            // Lays the rows out again so the expanded or collapsed children take their place.
            outline->doItemsLayout();
        };
        return cell;
    }
    const auto& files = files_[static_cast<std::size_t>(group)];
    // A file index past the group's list yields no cell.
    if (file >= static_cast<int>(files.size())) return nullptr;
    auto* cell = dynamic_cast<PLAppFileCell*>(outlineView->makeView(QString::fromLatin1(kFileCell)));
    if (!cell) {
        cell = new PLAppFileCell;
        PLRowOutlineView::setIdentifier(cell, QString::fromLatin1(kFileCell));
    }
    cell->setModel(files[static_cast<std::size_t>(file)]);
    return cell;
}

// ---- waiting and empty ------------------------------------------------------------------------

PLAppDetailLoadingView::PLAppDetailLoadingView(QWidget* parent) : QWidget(parent) {
    animationView = new PLAnimationView(QStringLiteral("app_scan"), this);
    animationView->setLoopMode(PLAnimationView::LoopMode::loop);
    animationView->play();
    label = PLLabel::pl_label(this);
    label->setText(text("Retrieving content, please wait a moment..."));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(PLFont::systemFont(14));
    label->setTextColor(hex("#FFFFFFAD"));
    button = showAllButton(this, 16);
    // Starts hidden; buttonClicked fires only if something shows it.
    button->hide();
    connect(button, &QPushButton::clicked, this, [this] {
        if (buttonClicked) buttonClicked();
    });
}

void PLAppDetailLoadingView::resizeEvent(QResizeEvent*) {
    const int cx = width() / 2;
    // The 200-square animation centres 40 above the middle; the label sits 12 below it and the 144
    // by 32 button 12 below the label.
    const int cy = height() / 2 - 40;
    animationView->setGeometry(cx - 100, cy - 100, 200, 200);
    label->setGeometry(0, animationView->geometry().bottom() + 1 + 12, width(), 20);
    button->setGeometry(cx - 72, label->geometry().bottom() + 1 + 12, 144, 32);
}

PLAppDetailEmptyView::PLAppDetailEmptyView(QWidget* parent) : QWidget(parent) {
    imageView = new QLabel(this);
    imageView->setScaledContents(true);
    imageView->setPixmap(QPixmap::fromImage(PLImage::named(QStringLiteral("icon_common_page_dataEmpty"))));
    label = PLLabel::pl_label(this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(PLFont::systemFont(14));
    label->setTextColor(hex("#FFFFFFAD"));
    label->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    button = showAllButton(this, 14);
    connect(button, &QPushButton::clicked, this, [this] {
        if (buttonClicked) buttonClicked();
    });
}

void PLAppDetailEmptyView::setTitle(std::optional<QString> title) {
    // An absent title leaves the previous text.
    if (title) label->setText(*title);
}

void PLAppDetailEmptyView::resizeEvent(QResizeEvent*) {
    const int cx = width() / 2;
    const int cy = height() / 2 - 50;
    imageView->setGeometry(cx - 100, cy - 100, 200, 200);
    label->setGeometry(20, imageView->geometry().bottom() + 1 + 12, std::max(0, width() - 40), 20);
    button->setGeometry(cx - 72, label->geometry().bottom() + 1 + 12, 144, 32);
}

// ---- the pane ---------------------------------------------------------------------------------

PLAppDetaiView::PLAppDetaiView(std::shared_ptr<PLAUViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    // Content and loading pages exist from the start, hidden; the empty page is made on first
    // need.
    detailContentView = new PLAppDetaiContentView(this);
    detailContentView->hide();
    detailLoadingView = new PLAppDetailLoadingView(this);
    detailLoadingView->hide();
}

PLAppDetaiView::~PLAppDetaiView() { cancelObservation(); }

PLAppDetailEmptyView* PLAppDetaiView::detailEmptyView() {
    if (!emptyView_) {
        emptyView_ = new PLAppDetailEmptyView(this);
        emptyView_->hide();
        // Copied once at creation; a later assignment to showAllAppsEvent does not reach this
        // button.
        emptyView_->buttonClicked = showAllAppsEvent;
    }
    return emptyView_;
}

void PLAppDetaiView::cancelObservation() {
    // Removes the observer only while the model lives and a token is held. Both are then reset, so
    // a second call, as from the destructor, does nothing.
    if (auto observed = observed_.lock(); observed && observation_) observed->removeObserver(observation_);
    observed_.reset();
    observation_ = 0;
}

void PLAppDetaiView::setModel(std::shared_ptr<PLAUModel> model) {
    model_ = std::move(model);
    cancelObservation();
    if (!model_) {
        const std::string keyword = viewModel_->searchType().keyword();
        // A null model shows the empty page, its title formatted with the current search keyword.
        switchTo({PageStatus::Kind::empty, nullptr, uninstallui::format("No application found", keyword)});
        return;
    }
    QPointer<PLAppDetaiView> weak(this);
    // A weak reference, so the callback neither keeps the model alive nor acts once it or the view
    // is gone.
    std::weak_ptr<PLAUModel> shown = model_;
    observed_ = model_;
    // Told now and on every change of isLoaded.
    observation_ = model_->addObserver(
        PLAUModel::kIsLoaded,
        [weak, shown] {
            auto app = shown.lock();
            if (!weak || !app) return;
            // Loaded shows the content page, anything else the loading page.
            weak->switchTo({app->isLoaded() ? PageStatus::Kind::loaded : PageStatus::Kind::loading, app, std::nullopt});
        },
        true);
}

QWidget* PLAppDetaiView::viewForPageStatus(const PageStatus& status) {
    switch (status.kind) {
        case PageStatus::Kind::loaded: detailContentView->setModel(status.model); return detailContentView;
        case PageStatus::Kind::loading: detailLoadingView->model = status.model; return detailLoadingView;
        // value_or gives a present empty string, so an untitled status clears the label rather
        // than keeping the old title.
        case PageStatus::Kind::empty: detailEmptyView()->setTitle(status.title.value_or(QString())); return detailEmptyView();
        case PageStatus::Kind::none: return nullptr;
    }
    return nullptr;
}

void PLAppDetaiView::switchTo(PageStatus status) {
    pageStatus_ = std::move(status);
    // The old page is hidden first; a status with no page, such as none, leaves the pane blank.
    if (shown_) {
        shown_->hide();
        shown_ = nullptr;
    }
    showViewForPageStatus(pageStatus_, true);
}

void PLAppDetaiView::showViewForPageStatus(const PageStatus& status, bool animated) {
    QWidget* view = viewForPageStatus(status);
    if (!view) return;
    // A running fade is stopped and released before the new one begins.
    if (transition_) {
        transition_->stop();
        transition_->deleteLater();
        transition_ = nullptr;
    }
    // setGraphicsEffect(nullptr) deletes the other pages' effects, so a page left half faded does
    // not stay transparent when it returns.
    for (QWidget* other : {static_cast<QWidget*>(detailContentView), static_cast<QWidget*>(detailLoadingView),
                           static_cast<QWidget*>(emptyView_)})
        if (other && other != view) other->setGraphicsEffect(nullptr);
    shown_ = view;
    view->setGeometry(rect());
    view->show();
    view->raise();
    const int duration = animated ? AnimationScale::scaled(150) : 0;
    // A zero or negative duration shows the page at once, already in place and without an effect.
    if (duration <= 0) {
        view->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(0);
    view->setGraphicsEffect(effect);
    view->move(0, kFadeRise);
    transition_ = new QVariantAnimation(this);
    transition_->setStartValue(0.0);
    transition_->setEndValue(1.0);
    transition_->setDuration(duration);
    QPointer<QWidget> target(view);
    connect(transition_, &QVariantAnimation::valueChanged, this, [target, effect](const QVariant& value) {
        if (!target) return;
        const double progress = value.toDouble();
        effect->setOpacity(progress);
        // Rounded offset: progress 0.5 gives 0.5×16+0.5 = 8.5, so y 8; at 1.0 it reaches 0.
        target->move(0, static_cast<int>((1.0 - progress) * kFadeRise + 0.5));
    });
    // At the end the effect is removed and the page is set exactly in place.
    connect(transition_, &QVariantAnimation::finished, this, [this, target] {
        if (target) {
            target->setGraphicsEffect(nullptr);
            target->move(0, 0);
        }
        if (transition_) transition_->deleteLater();
        transition_ = nullptr;
    });
    transition_->start();
}

void PLAppDetaiView::resizeEvent(QResizeEvent*) {
    // During a fade only the size follows, so the animated vertical offset is not reset.
    if (shown_ && !transition_) shown_->setGeometry(rect());
    if (shown_ && transition_) shown_->resize(size());
}
