/*
 * Builds the left module column and its rows. The root view's resize keeps the frosted backdrop
 * and the shade over its whole area, both cut to the same shape with rounded right corners. It
 * also places the scroll area below a top margin and the logo in a band at the bottom. loadView
 * makes the root and viewDidLoad runs setupUI, which builds the children and then calls
 * reloadData. reloadData deletes every existing cell and makes one new cell per module, in order.
 * Clicking a cell hands that row's module to the content controller if the controller is still
 * set.
 */
#include "PLModuleListController.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "KXPelorin/Main/Common/ViewExtension.h"
#include "KXPelorin/Main/Common/View/PLScroller.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLModuleContentController.h"
#include "PLModuleInfo.h"
#include "PLModuleListCell.h"

namespace {

// The scroll area starts this far below the top. The logo band is logoHeight tall and sits at the
// bottom.
constexpr int scrollTop = 66;
constexpr int logoHeight = 48;
constexpr double cornerRadius = 32;

// Black at 10 % over the frosted ground, rounded on the side facing the pages.
class ShadeView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(rightRoundedPath(QRectF(rect())), QColor(0, 0, 0, 26));
    }

public:
    // Square on the left; each right corner is a quadratic curve whose control point is the corner
    // itself. For a 200 by 600 rect the top edge runs to x 168, curves to (200, 32), runs down to
    // (200, 568), then curves to (168, 600).
    static QPainterPath rightRoundedPath(const QRectF& r) {
        QPainterPath path;
        path.moveTo(r.topLeft());
        path.lineTo(r.right() - cornerRadius, r.top());
        path.quadTo(r.topRight(), QPointF(r.right(), r.top() + cornerRadius));
        path.lineTo(r.right(), r.bottom() - cornerRadius);
        path.quadTo(r.bottomRight(), QPointF(r.right() - cornerRadius, r.bottom()));
        path.lineTo(r.bottomLeft());
        path.closeSubpath();
        return path;
    }
};

// The column's root: places the backdrop, the shade, the rows and the logo.
class ListView : public QWidget {
public:
    QWidget* shade = nullptr;
    QScrollArea* scroll = nullptr;
    QLabel* logo = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The backdrop is masked with the shade's own path, so the frosted ground and the shade
        // share one outline. The mask comes from a flattened integer polygon, so its edge is not
        // antialiased.
        if (QWidget* effect = ViewExtension::visualEffectView(this)) {
            effect->setGeometry(rect());
            effect->setMask(QRegion(ShadeView::rightRoundedPath(QRectF(rect())).toFillPolygon().toPolygon()));
        }
        // These pointers stay null until setupUI assigns them, so a resize before then skips them.
        if (shade) shade->setGeometry(rect());
        // At height 600 the logo sits from 552 to 600 and the scroll area from 66 to 552. Below
        // 114 the scroll area gets zero height and the logo starts at 66, running past the bottom.
        const int logoTop = std::max(scrollTop, height() - logoHeight);
        if (scroll) scroll->setGeometry(0, scrollTop, width(), logoTop - scrollTop);
        if (logo) logo->setGeometry(0, logoTop, width(), logoHeight);
    }
};

// The rows, one under the other, each as wide as the table.
class TableView : public QWidget {
public:
    TableView() {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The trailing stretch keeps the rows packed at the top. reloadData inserts each cell at
        // its row index, which is always above the stretch.
        layout->addStretch(1);
    }
};

}  // namespace

PLModuleListController::PLModuleListController(std::vector<std::shared_ptr<PLModuleInfo>> modules, QObject* parent)
    : PLViewController(parent), modules_(std::move(modules)) {}

PLModuleListController::~PLModuleListController() = default;

// setupUI static_casts view() to ListView, so this must keep returning a ListView.
QWidget* PLModuleListController::loadView() { return new ListView; }

void PLModuleListController::viewDidLoad() { setupUI(); }

void PLModuleListController::setupUI() {
    auto* root = static_cast<ListView*>(view());
    ViewExtension::applyVisualEffect(root, true);
    // Lowering puts the effect view beneath every other child of the root, so the shade, rows and
    // logo draw over it.
    if (QWidget* effect = ViewExtension::visualEffectView(root)) effect->lower();

    root->shade = new ShadeView(root);
    // The shade paints only; it never takes mouse input.
    root->shade->setAttribute(Qt::WA_TransparentForMouseEvents);
    root->shade->show();

    // Made lazily and then re-parented into the root. Storing it in root->scroll lets ListView lay
    // it out.
    root->scroll = enclosingScrollView();
    root->scroll->setParent(root);
    root->scroll->show();

    logoImageView_ = new QLabel(root);
    logoImageView_->setAlignment(Qt::AlignCenter);
    logoImageView_->setPixmap(QPixmap::fromImage(PLImage::named("icon_entry_bottom_logo1")));
    root->logo = logoImageView_;
    logoImageView_->show();

    reloadData();
}

QWidget* PLModuleListController::tableView() {
    // QPointer becomes null if the table is destroyed, so the next call builds a fresh one.
    if (!tableView_) tableView_ = new TableView;
    return tableView_;
}

QScrollArea* PLModuleListController::enclosingScrollView() {
    if (!enclosingScrollView_) {
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setAttribute(Qt::WA_TranslucentBackground);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBar(new PLScroller(Qt::Vertical));
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setWidgetResizable(true);
        // With widgetResizable set, the table tracks the viewport's width. That is why each row is
        // as wide as the table.
        scroll->setWidget(tableView());
        // setWidget() turns the filling on; the rows sit on the list's own ground.
        tableView()->setAutoFillBackground(false);
        enclosingScrollView_ = scroll;
    }
    return enclosingScrollView_;
}

PLModuleListCell* PLModuleListController::tableViewViewForRow(int row) {
    // Returns null out of range; reloadData asks only for rows 0 to numberOfRows() - 1.
    if (row < 0 || row >= numberOfRows()) return nullptr;
    auto* cell = new PLModuleListCell;
    cell->setFixedHeight(rowHeight);
    // The closure checks that the controller still exists and has a content controller before
    // using it. `row` is captured by value and indexes modules_, which nothing here changes after
    // construction.
    QPointer<PLModuleListController> weakSelf = this;
    cell->didSelectCell = [weakSelf, row] {
        if (!weakSelf || !weakSelf->contentController_) return;
        weakSelf->contentController_->setModule(weakSelf->modules_[static_cast<std::size_t>(row)]);
    };
    cell->setModule(modules_[static_cast<std::size_t>(row)]);
    return cell;
}

void PLModuleListController::reloadData() {
    QWidget* table = tableView();
    auto* layout = static_cast<QVBoxLayout*>(table->layout());
    // cells() returns a snapshot, so removing and deleting inside the loop does not disturb the
    // iteration.
    for (PLModuleListCell* cell : cells()) {
        layout->removeWidget(cell);
        delete cell;
    }
    // With five modules the layout ends as cells 0 to 4 followed by the stretch at index 5.
    for (int row = 0; row < numberOfRows(); ++row) layout->insertWidget(row, tableViewViewForRow(row));
}

std::vector<PLModuleListCell*> PLModuleListController::cells() const {
    std::vector<PLModuleListCell*> result;
    if (!tableView_) return result;
    auto* layout = tableView_->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto* cell = qobject_cast<PLModuleListCell*>(layout->itemAt(i)->widget())) result.push_back(cell);
    return result;
}
