/*
 * Builds the right-hand detail pane: a vertical splitter with a preview of the group's file above
 * the list of its copies, and an empty state shown in its place when there are no groups.
 * PLDupFileDetailView picks the highlighted group in setDupFiles, or takes one in setModel, and
 * gives it to the split view, which passes that same model to the list and then to the preview.
 * The preview first shows icon, name and size, and swaps to an image or text when the Preview's
 * callback delivers one. The divider is drawn by its own handle, and the top pane is clamped to a
 * share of the height after every drag and resize.
 */
#include "PLDupFileDetailView.h"

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QSplitterHandle>
#include <QVBoxLayout>

#include <algorithm>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/Main/Common/Preview.h"
#include "PLDupFileDetailListView.h"
#include "PLDupFileIcon.h"
#include "PLDupFileText.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "Platform/NotificationCenter.h"

namespace {
// These bound the top pane as a share of the splitter's height: at 500 high the top pane may be
// 185 to 325 pixels.
constexpr double kMinimumShare = 0.37;
constexpr double kMaximumShare = 0.65;
// The grip is drawn as a 16 by 16 square, 4 pixels below the handle's top edge.
constexpr qreal kGripSide = 16;
constexpr qreal kGripTop = 4;

// The divider is clear: only its grip shows, centred across and near its top.
class DetailDividerHandle : public QSplitterHandle {
public:
    // The handle takes the splitter's orientation, which is vertical here, and keeps the splitter
    // only to fetch the grip image.
    explicit DetailDividerHandle(PLDupFileDetailSplitView* split)
        : QSplitterHandle(split->orientation(), split), split_(split) {}

protected:
    // No background is filled, so the divider's 20 pixels show whatever lies behind them. Without
    // an image the handle paints nothing at all.
    void paintEvent(QPaintEvent*) override {
        const QImage& grip = split_->dragImage();
        if (grip.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // On a handle 400 wide the grip lands at x 192, y 4, 16 by 16.
        painter.drawImage(QRectF(width() / 2.0 - kGripSide / 2, kGripTop, kGripSide, kGripSide), grip);
    }

private:
    PLDupFileDetailSplitView* split_;
};
}  // namespace

// The outer stretches of 1 centre icon, name and size vertically. The image and text views get
// stretch 100, so when one is shown it takes nearly all the height.
PLDupFileDetailPreview::PLDupFileDetailPreview(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 20);
    iconView = new QLabel(this);
    iconView->setFixedSize(96, 96);
    nameLabel = PLLabel::pl_label(this);
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setTextColor(Qt::white);
    nameLabel->setAlignment(Qt::AlignCenter);
    nameLabel->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    sizeLabel = PLLabel::pl_label(this);
    sizeLabel->setTextColor(QColor(255, 255, 255, 173));
    sizeLabel->setAlignment(Qt::AlignCenter);
    imageView = new QLabel(this);
    imageView->setAlignment(Qt::AlignCenter);
    // A 1 by 1 minimum keeps a large pixmap from forcing the label, and with it the splitter pane,
    // to grow to the pixmap's size.
    imageView->setMinimumSize(1, 1);
    imageView->hide();
    textView = new QPlainTextEdit(this);
    textView->setReadOnly(true);
    textView->setFrameShape(QFrame::NoFrame);
    textView->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white; }"));
    textView->hide();
    column->addStretch(1);
    column->addWidget(iconView, 0, Qt::AlignHCenter);
    column->addWidget(nameLabel);
    column->addWidget(sizeLabel);
    column->addWidget(imageView, 100);
    column->addWidget(textView, 100);
    column->addStretch(1);
}

// Defined here, where Preview is a complete type, so the unique_ptr can destroy it; the header
// only forward-declares Preview.
PLDupFileDetailPreview::~PLDupFileDetailPreview() = default;

// Returns to icon, name and size and clears showsContent_; it is used whenever a new group
// arrives, before its content is known.
void PLDupFileDetailPreview::showFallback() {
    showsContent_ = false;
    imageView->hide();
    textView->hide();
    iconView->show();
    nameLabel->show();
    sizeLabel->show();
}

// A null model is ignored and the previous group stays shown. The fallback labels are filled
// before the preview starts, so something shows until content arrives.
void PLDupFileDetailPreview::setModel(std::shared_ptr<PLDupFileModel> model) {
    if (!model) return;
    model_ = std::move(model);
    iconView->setPixmap(dupfile::iconFor(model_->file().get(), QSize(96, 96)));
    nameLabel->setText(QString::fromStdString(model_->fileName()));
    sizeLabel->setText(dupfile::sizeText(model_->fileSize()));
    showFallback();
    // One preview per shown group; the one of a group no longer shown is dropped.
    const QSize pane = (contentsRect().size() - QSize(80, 60)).expandedTo(QSize(200, 120));
    // The pane removes the 80 horizontal and 60 vertical pixels of margins, but is at least 200 by
    // 120. At 600 by 400 and a ratio of 2, the request is 1080 by 680 device pixels.
    preview_ = std::make_unique<Preview>(model_->filePath(), pane * devicePixelRatioF());
    preview_->start([this](const Preview::Result& result) {
        // With no result kind, the fallback stays as it is.
        if (result.kind == Preview::Kind::none) return;
        iconView->hide();
        nameLabel->hide();
        sizeLabel->hide();
        showsContent_ = true;
        if (result.kind == Preview::Kind::text) {
            textView->setPlainText(result.text);
            textView->show();
            return;
        }
        QPixmap pixmap = QPixmap::fromImage(result.image);
        // Marking the ratio makes the pixmap draw at its logical size, so a 1080 pixel wide image
        // fills 540 points at ratio 2.
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        imageView->setPixmap(pixmap);
        imageView->show();
    });
}

PLDupFileDetailSplitView::PLDupFileDetailSplitView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), viewModel_(std::move(viewModel)) {
    // The splitter starts at 260 over 206, and clamp corrects this to the allowed range once a
    // real height is known.
    setHandleWidth(20);
    setChildrenCollapsible(false);
    preDetailView = new PLDupFileDetailPreview(this);
    preListView = new PLDupFileDetailListView(viewModel_, this);
    addWidget(preDetailView);
    addWidget(preListView);
    setSizes({260, 206});
    // The callbacks hold only a weak pointer, so the list view does not keep the view model alive.
    // The refresh is posted even if the view model is gone.
    std::weak_ptr<PLDupFileViewModel> weak = viewModel_;
    preListView->autoSelectAction = [weak] {
        if (auto viewModel = weak.lock()) viewModel->autoSelectPreList();
        platform::NotificationCenter::defaultCenter().post("PLDupFileViewModel.UI.FileList.Refresh");
    };
    preListView->cancelSelectAction = [weak] {
        if (auto viewModel = weak.lock()) viewModel->cancelSelectPreList();
        platform::NotificationCenter::defaultCenter().post("PLDupFileViewModel.UI.FileList.Refresh");
    };
    // Each drag by the user ends in a clamp, which pulls the divider back into 37 % to 65 %.
    connect(this, &QSplitter::splitterMoved, this, [this](int, int) { clamp(); });
}

void PLDupFileDetailSplitView::setModel(std::shared_ptr<PLDupFileModel> model) {
    if (!model) return;
    model_ = model;
    // Both panes get the same group: the list first, then the preview.
    preListView->setModel(model);
    preDetailView->setModel(model);
}

// Yields 0 while the splitter holds no widgets.
int PLDupFileDetailSplitView::dividerPosition() const { return sizes().value(0); }

const QImage& PLDupFileDetailSplitView::dragImage() {
    // The image is looked up once: the optional is filled even by a null image, so a missing image
    // is not searched for again.
    if (!dragImage_) dragImage_ = PLImage::named(QStringLiteral("icon_dupfile_drag"));
    return *dragImage_;
}

// Qt asks for a handle for each widget added; this one draws only the grip.
QSplitterHandle* PLDupFileDetailSplitView::createHandle() { return new DetailDividerHandle(this); }

void PLDupFileDetailSplitView::dragDivider(int position) {
    // Handle 1 is the one between the preview and the list.
    moveSplitter(position, 1);
    clamp();
}

void PLDupFileDetailSplitView::clamp() {
    // A height no larger than the handle means there is nothing to share yet, as before the first
    // layout.
    const int available = height() - handleWidth();
    if (available <= 0) return;
    // The low bound is rounded and the high bound truncated. At 500 high with a 20 pixel handle,
    // 480 is shared, and a top of 400 becomes 325 over 155.
    const int low = static_cast<int>(kMinimumShare * height() + 0.5);
    const int high = static_cast<int>(kMaximumShare * height());
    const int top = std::clamp(sizes().value(0), low, high);
    // Sizes are only set when they change, so a divider already in range causes no relayout.
    if (top != sizes().value(0)) setSizes({top, std::max(0, available - top)});
}

void PLDupFileDetailSplitView::resizeEvent(QResizeEvent* event) {
    // The base class runs first, so sizes() already reflects the new height when clamp reads it.
    QSplitter::resizeEvent(event);
    clamp();
}

PLDupFileDetailView::PLDupFileDetailView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    emptyView = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(emptyView);
    auto* picture = new QLabel(emptyView);
    picture->setFixedSize(200, 200);
    picture->setScaledContents(true);
    picture->setPixmap(QPixmap::fromImage(PLImage::named(QStringLiteral("icon_dupfile_empty"))));
    auto* text = PLLabel::pl_label(emptyView);
    text->setText(dupfile::text("There seems to be nothing"));
    text->setFont(PLFont::systemFont(14));
    text->setTextColor(QColor(255, 255, 255, 102));
    text->setAlignment(Qt::AlignCenter);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(picture, 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(12);
    emptyColumn->addWidget(text);
    emptyColumn->addStretch(1);
    // The empty state starts hidden, so the split view shows until setDupFiles gets an empty list.
    emptyView->hide();
    splitView = new PLDupFileDetailSplitView(std::move(viewModel), this);
    stack->addWidget(emptyView);
    stack->addWidget(splitView);
}

void PLDupFileDetailView::setDupFiles(const std::optional<std::vector<std::shared_ptr<PLDupFileModel>>>& groups) {
    // No value leaves the pane as it is.
    if (!groups) return;
    if (groups->empty()) {
        showEmptyView(false);
        return;
    }
    auto lit = std::find_if(groups->begin(), groups->end(), [](const auto& group) { return group->isHlight(); });
    // Only the first highlighted group is shown. If none is highlighted, the split view keeps its
    // previous group but is still shown.
    if (lit != groups->end()) splitView->setModel(*lit);
    showEmptyView(true);
}

void PLDupFileDetailView::setModel(std::shared_ptr<PLDupFileModel> model) {
    // A null model is ignored and the pane keeps its current state.
    if (!model) return;
    splitView->setModel(std::move(model));
    showEmptyView(true);
}

void PLDupFileDetailView::showEmptyView(bool isShow) {
    // True shows the split view and hides the empty state; false does the reverse.
    emptyView->setVisible(!isShow);
    splitView->setVisible(isShow);
}
