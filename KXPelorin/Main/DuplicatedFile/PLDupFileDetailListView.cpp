#include "PLDupFileDetailListView.h"

#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/View/PLScroller.h"
#include "PLDupFileIcon.h"
#include "PLDupFileText.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Workspace.h"

namespace {

PLLabel* rowLabel(QWidget* parent, const QColor& colour) {
    auto* label = PLLabel::pl_label(parent);
    label->setFont(PLFont::systemFont(12));
    label->setTextColor(colour);
    label->setTextFormat(Qt::PlainText);
    label->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    return label;
}

}  // namespace

PLDupFileCheckButton::PLDupFileCheckButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(32, 40);
}

void PLDupFileCheckButton::paintEvent(QPaintEvent*) {
    static const QImage on = PLImage::named(QStringLiteral("icon_common_checkbox_on"));
    static const QImage off = PLImage::named(QStringLiteral("icon_common_checkbox_off"));
    const QImage& image = isChecked() ? on : off;
    if (image.isNull()) return;
    // Unscaled, centred.
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize size = image.size().boundedTo(this->size());
    painter.drawImage(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), image);
}

PLDupFilePreListCell::PLDupFilePreListCell(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("preListCell"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(56);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 16, 4);
    row->setSpacing(10);
    checkButton = new PLDupFileCheckButton(this);
    thumbnailsView = new QLabel(this);
    thumbnailsView->setFixedSize(32, 32);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    titleLabel = rowLabel(this, Qt::white);
    titleLabel->setFont(PLFont::systemFont(14));
    pathLabel = rowLabel(this, QColor(255, 255, 255, 138));
    texts->addWidget(titleLabel);
    texts->addWidget(pathLabel);
    sizeLabel = rowLabel(this, QColor(255, 255, 255, 173));
    sizeLabel->setFixedWidth(100);
    timeLabel = rowLabel(this, QColor(255, 255, 255, 173));
    timeLabel->setFixedWidth(100);
    finderButton = new QPushButton(QStringLiteral("↗"), this);
    finderButton->setFixedSize(24, 24);
    finderButton->setFlat(true);
    finderButton->hide();
    row->addWidget(checkButton);
    row->addWidget(thumbnailsView);
    row->addLayout(texts, 1);
    row->addWidget(sizeLabel);
    row->addWidget(timeLabel);
    row->addWidget(finderButton);
    // The box shows the record; a click asks the list, which may refuse.
    connect(checkButton, &QAbstractButton::clicked, this, [this] {
        checkButton->setChecked(isChecked_);
        if (checkButtonClick && model_) checkButtonClick(model_);
    });
    connect(finderButton, &QPushButton::clicked, this, [this] {
        if (model_) platform::Workspace::reveal(model_->filePath());
    });
}

PLDupFilePreListCell::~PLDupFilePreListCell() {
    if (model_) model_->removeObserver(checkedObservation_);
}

void PLDupFilePreListCell::setModel(std::shared_ptr<PLFileObject> model) {
    if (model_) model_->removeObserver(checkedObservation_);
    model_ = std::move(model);
    checkedObservation_ = 0;
    if (!model_) return;
    QPointer<PLDupFilePreListCell> weak = this;
    checkedObservation_ = model_->addObserver(PLFileObject::ObservedProperty::isSelected, [weak](bool selected) {
        if (weak) weak->setIsChecked(selected);
    });
    titleLabel->setText(QString::fromStdString(model_->fileName()));
    pathLabel->setText(QString::fromStdString(model_->filePath()));
    sizeLabel->setText(dupfile::sizeText(model_->fileSize()));
    timeLabel->setText(dupfile::dateText(*model_));
    thumbnailsView->setPixmap(dupfile::iconFor(model_.get(), QSize(32, 32)));
    setIsChecked(model_->isSelected());
}

void PLDupFilePreListCell::setIsChecked(bool checked) {
    isChecked_ = checked;
    checkButton->setChecked(checked);
}

void PLDupFilePreListCell::enterEvent(QEnterEvent*) {
    setStyleSheet(QStringLiteral("#preListCell { background: rgba(255,255,255,13); border-radius: 8px; }"));
    finderButton->show();
}

void PLDupFilePreListCell::leaveEvent(QEvent*) {
    setStyleSheet(QString());
    finderButton->hide();
}

PLDupFileDeleteTipView::PLDupFileDeleteTipView(QWidget* parent) : QWidget(parent) {
    resize(294, 278);
    setObjectName(QStringLiteral("deleteTip"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#deleteTip { background: #293D57; }"));
    logoView = new QLabel(this);
    logoView->setGeometry((294 - 64) / 2, 36, 64, 64);
    logoView->setScaledContents(true);
    logoView->setPixmap(QPixmap::fromImage(PLImage::named(QStringLiteral("first_logo"))));
    titleLabel = PLLabel::pl_label(this);
    titleLabel->setText(dupfile::text("Friendly Tips"));
    titleLabel->setFont(PLFont::systemFont(16, QFont::DemiBold));
    titleLabel->setTextColor(Qt::white);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setGeometry(24, 36 + 64 + 12, 246, 24);
    descLabel = PLLabel::pl_label(this);
    descLabel->setTextFormat(Qt::PlainText);
    descLabel->setFont(PLFont::systemFont(14));
    descLabel->setTextColor(Qt::white);
    descLabel->setAlignment(Qt::AlignCenter);
    descLabel->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    descLabel->setGeometry(24, titleLabel->geometry().bottom() + 1 + 8, 246, 22);
    // The safe answer is the green one.
    yesButton = PLPrimaryButton::greyButtonWithTitle(dupfile::text("Yes"), this);
    noButton = PLPrimaryButton::greenButtonWithTitle(dupfile::text("No"), this);
    yesButton->setGeometry(24, 278 - 36 - 44, 117, 44);
    noButton->setGeometry(294 - 24 - 117, 278 - 36 - 44, 117, 44);
    for (auto* button : {yesButton, noButton}) button->setFocusPolicy(Qt::NoFocus);
    connect(yesButton, &QAbstractButton::clicked, this, [this] {
        if (sureDeleteFile) sureDeleteFile();
    });
    connect(noButton, &QAbstractButton::clicked, this, [this] {
        if (notDeleteFile) notDeleteFile();
    });
}

void PLDupFileDeleteTipView::setDesc(const QString& desc) {
    // The name fills the format once, as plain text.
    const std::string format = StringExtension::localized("Delete all backups of %@?", StringExtension::dupFile());
    const QString filled = QString::fromStdString(format).replace(QStringLiteral("%@"), desc);
    descLabel->setText(filled);
}

PLDupFileDetailListView::PLDupFileDetailListView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QWidget(this);
    top->setFixedHeight(48);
    auto* bar = new QHBoxLayout(top);
    bar->setContentsMargins(16, 0, 16, 0);
    bar->setSpacing(8);
    autoButton = PLPrimaryButton::greyButtonWithTitle(dupfile::text("Auto Select"), top);
    cancelButton = PLPrimaryButton::greyButtonWithTitle(dupfile::text("Deselect All"), top);
    for (auto* button : {autoButton, cancelButton}) {
        button->setFixedSize(80, 28);
        button->setCornerRadius(8);
        button->setBorderWidth(0.5);
        button->setNormalFont(PLFont::systemFont(12));
        button->setFocusPolicy(Qt::NoFocus);
    }
    descLabel = PLLabel::pl_label(top);
    descLabel->setTextColor(QColor(255, 255, 255, 173));
    descLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar->addWidget(autoButton);
    bar->addWidget(cancelButton);
    bar->addWidget(descLabel, 1);
    column->addWidget(top);
    connect(autoButton, &QAbstractButton::clicked, this, [this] {
        if (autoSelectAction) autoSelectAction();
    });
    connect(cancelButton, &QAbstractButton::clicked, this, [this] {
        if (cancelSelectAction) cancelSelectAction();
    });
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBar(new PLScroller(Qt::Vertical, scroll));
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* content = new QWidget;
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    rows_->addStretch(1);
    scroll->setWidget(content);
    // The page's background shows through (the scroll area fills its widget). Marked translucent
    // instead, the rows left stale copies of themselves on an X display as the page slid in.
    content->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
}

void PLDupFileDetailListView::setModel(std::shared_ptr<PLDupFileModel> model) {
    if (!model) return;
    // The rows follow their copies by themselves; the same copies keep their rows.
    bool same = model == model_ && model->items().size() == cells_.size();
    for (std::size_t i = 0; same && i < cells_.size(); ++i) same = cells_[i]->model() == model->items()[i];
    model_ = std::move(model);
    if (same) {
        setHeaderInfo();
        return;
    }
    for (auto* cell : cells_) delete cell;
    cells_.clear();
    int position = 0;
    for (const auto& file : model_->items()) {
        auto* cell = new PLDupFilePreListCell;
        cell->setModel(file);
        QPointer<PLDupFileDetailListView> weak = this;
        cell->checkButtonClick = [weak, cell](const std::shared_ptr<PLFileObject>& clicked) {
            if (weak) weak->setcheckedItem(cell, clicked);
        };
        rows_->insertWidget(position++, cell);
        cells_.push_back(cell);
    }
    setHeaderInfo();
}

void PLDupFileDetailListView::setHeaderInfo() {
    const auto copies = model_ ? model_->items().size() : 0;
    const std::uint64_t total = copies ? model_->items().front()->fileSize() * copies : 0;
    descLabel->setText(QString::fromStdString(StringExtension::localizedFormat(
        "%d duplicate files, total %@",
        {PLFormatArgument(static_cast<std::int64_t>(copies)), PLFormatArgument(dupfile::sizeText(total).toStdString())},
        StringExtension::dupFile())));
}

void PLDupFileDetailListView::setcheckedItem(PLDupFilePreListCell*, const std::shared_ptr<PLFileObject>& file) {
    if (!model_ || !file) return;
    auto group = model_;
    auto viewModel = viewModel_;
    auto apply = [group, viewModel, file](bool selected) {
        viewModel->setFileSelected(*group, file, selected);
        platform::NotificationCenter::defaultCenter().post("PLDupFileViewModel.UI.FileList.Refresh");
    };
    if (file->isSelected()) {
        apply(false);
        return;
    }
    std::size_t unmarked = 0;
    for (const auto& item : group->items())
        if (!item->isSelected()) ++unmarked;
    if (unmarked > 1) {
        apply(true);
        return;
    }
    // Marking it would leave no copy of the file: ask first.
    auto* tip = new PLDupFileDeleteTipView;
    tip->setDesc(QString::fromStdString(group->fileName()));
    tip->sureDeleteFile = [apply] {
        PLDialogBox::dismiss();
        apply(true);
    };
    tip->notDeleteFile = [] { PLDialogBox::dismiss(); };
    PLDialogBox::show(tip);
}
