/*
 * Builds the rows of an uninstaller application card and the card that stacks them. PLAUAppCard
 * asks its subclass for one header and one file row per listed file, fills each from the model,
 * and sets its own height from fixed row heights rather than from the layout. A click on the
 * header's arrow or body goes through expandEvent back to the card, which shows or hides the file
 * rows and refits its height. Each setModel call refills the view from the model at once, so rows
 * show nothing until a model is set.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAUAppCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/Main/Common/View/ViewKit.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUFlowKit.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"

namespace {

// Fixed heights the card's sums depend on. The rows set these as their fixed heights, so
// calculateExpandedRowsHeight matches what is drawn.
constexpr int kHeaderHeight = 40;
constexpr int kFileHeight = 60;

// A 32 by 32 label that scales any pixmap it gets to fit, used for both header and file icons.
QLabel* iconView(QWidget* parent) {
    auto* view = new QLabel(parent);
    view->setFixedSize(32, 32);
    view->setScaledContents(true);
    return view;
}

// Renders the icon at 64 by 64 and lets the scaled label shrink it into its 32 by 32 box.
void showIcon(QLabel* view, const QIcon& icon) { view->setPixmap(icon.pixmap(QSize(64, 64))); }

}  // namespace

PLAUAppRow::PLAUAppRow(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 12, 0);
    row->setSpacing(0);
    checkButton = viewkit::imageButton(this, QStringLiteral("icon_common_arrow_triangle_down"), 32);
    // The arrow and a press anywhere on the row both go through toggleSelected, so they behave the
    // same.
    connect(checkButton, &QPushButton::clicked, this, [this] { toggleSelected(); });
    iconImageView = iconView(this);
    tileLabel = auflow::label(this, PLFont::systemFont(14), "#FFFFFF", Qt::AlignLeft);
    tileLabel->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    subTitleLabel = auflow::label(this, PLFont::systemFont(14), "#FFFFFFAD", Qt::AlignRight);
    subTitleLabel->setMinimumWidth(16);
    row->addWidget(checkButton);
    row->addSpacing(4);
    row->addWidget(iconImageView);
    row->addSpacing(12);
    row->addWidget(tileLabel, 1);
    row->addSpacing(4);
    row->addWidget(subTitleLabel);
    trailing = new QHBoxLayout;
    trailing->setSpacing(0);
    row->addLayout(trailing);
}

void PLAUAppRow::setModel(std::shared_ptr<PLAUModel> model) {
    model_ = std::move(model);
    setDataForContentView();
}

void PLAUAppRow::setIsExpanded(bool expanded) {
    isExpanded_ = expanded;
    viewkit::setImage(checkButton, expanded ? QStringLiteral("icon_common_arrow_triangle_down")
                                              : QStringLiteral("icon_common_arrow_triangle_right"));
}

// Without a handler the press is ignored and the arrow does not flip. The handler is copied before
// the call so it stays alive even if it replaces expandEvent while running.
void PLAUAppRow::toggleSelected() {
    if (!expandEvent) return;
    setIsExpanded(!isExpanded_);
    auto event = expandEvent;
    event(isExpanded_);
}

void PLAUAppRow::setDataForContentView() {
    if (!model_) return;
    // Names are plain text, whatever they hold.
    tileLabel->setTextFormat(Qt::PlainText);
    tileLabel->setText(QString::fromStdString(model_->displayName()));
    if (model_->file()) showIcon(iconImageView, viewkit::itemIcon(model_->file()->fileIcon()));
    // The arrow starts pointing down if any of the model's file groups is expanded, and right
    // otherwise, including when there are no groups.
    bool anyGroupExpanded = false;
    for (const auto& group : model_->fileGroups()) anyGroupExpanded = anyGroupExpanded || group->isExpanded();
    setIsExpanded(anyGroupExpanded);
}

void PLAUAppRow::mousePressEvent(QMouseEvent* event) {
    // Accepting the press keeps it from passing on to the card or the scroll area behind the row.
    event->accept();
    if (event->button() == Qt::LeftButton) toggleSelected();
}

PLAUFileRow::PLAUFileRow(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kFileHeight);
    auto* row = new QHBoxLayout(this);
    // One outline step in, then the icon 24 from the row's left.
    row->setContentsMargins(16 + 24, 4, 12, 4);
    row->setSpacing(0);
    iconImageView = iconView(this);
    showIcon(iconImageView, viewkit::imageIcon(QStringLiteral("icon_uninstall_title")));
    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 7, 0, 7);
    names->setSpacing(0);
    tileLabel = auflow::label(this, PLFont::systemFont(14), "#FFFFFF", Qt::AlignLeft);
    tileLabel->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    subTitleLabel = auflow::label(this, PLFont::systemFont(12), "#FFFFFFAD", Qt::AlignLeft);
    subTitleLabel->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    subTitleLabel->setTextFormat(Qt::PlainText);
    names->addWidget(tileLabel);
    names->addStretch(1);
    names->addWidget(subTitleLabel);
    sizeLabel = auflow::label(this, PLFont::systemFont(14), "#FFFFFFAD", Qt::AlignRight);
    row->addWidget(iconImageView, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    row->addLayout(names, 1);
    middle = new QHBoxLayout;
    middle->setSpacing(0);
    row->addLayout(middle);
    row->addWidget(sizeLabel, 0, Qt::AlignVCenter);
    trailing = new QHBoxLayout;
    trailing->setSpacing(0);
    row->addLayout(trailing);
}

void PLAUFileRow::setModel(std::shared_ptr<PLFileObject> file) {
    model_ = std::move(file);
    setDataForContentView();
}

// Plain names are HTML-escaped because the result is meant for a rich-text label. A bundle's name
// and version become two runs of different size and colour.
QString PLAUFileRow::nameText(const PLFileObject& file) {
    const QString path = QString::fromStdString(file.filePath());
    const QString last = path.split(QLatin1Char('/')).last();
    if (!file.bundleVersion()) return last.toHtmlEscaped();
    return auflow::run(last + QLatin1Char(' '), "#FFFFFF", 14) +
           auflow::run(QStringLiteral("v.") + QString::fromStdString(*file.bundleVersion()), "#ffffffad", 12);
}

// Joins every component but the last and drops empty ones. For example, "/Applications/Foo.app"
// splits into "", "Applications" and "Foo.app" and gives "/Applications"; "a//b/c" gives "/a/b"; a
// path without a slash gives an empty string.
QString PLAUFileRow::folderText(const std::string& path) {
    const QStringList parts = QString::fromStdString(path).split(QLatin1Char('/'));
    QString folder;
    for (int i = 0; i + 1 < parts.size(); ++i)
        if (!parts[i].isEmpty()) folder += QLatin1Char('/') + parts[i];
    return folder;
}

void PLAUFileRow::setDataForContentView() {
    if (!model_) return;
    showIcon(iconImageView, viewkit::itemIcon(model_->fileIcon()));
    // A bundle's name carries its version in a smaller run; any other name is plain text. The
    // label elides only plain text (an elided run would show its markup).
    const bool versioned = model_->bundleVersion().has_value();
    tileLabel->setTextFormat(versioned ? Qt::RichText : Qt::PlainText);
    tileLabel->setLineBreakMode(versioned ? PLLabel::LineBreakMode::Clipping : PLLabel::LineBreakMode::TruncatingMiddle);
    tileLabel->setText(versioned ? nameText(*model_)
                                 : QString::fromStdString(model_->filePath()).split(QLatin1Char('/')).last());
    subTitleLabel->setText(folderText(model_->filePath()));
    sizeLabel->setText(auflow::sizeText(model_->fileSize()));
}

// Swallows presses so a click on a file row does not reach the card and toggle the list.
void PLAUFileRow::mousePressEvent(QMouseEvent* event) { event->accept(); }

// The outer margins of 6 and the inner margins of 12 add up to the 36 that fitHeight adds around
// the list.
PLAUAppCard::PLAUAppCard(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 6, 16, 6);
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#card { border: 1px solid #1b2638; border-radius: 12px; background: transparent; }"));
    outer->addWidget(card);
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(0, 12, 0, 12);
    list_ = new QWidget(card);
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    rows_->setAlignment(Qt::AlignTop);
    inner->addWidget(list_);
    fitHeight();
}

void PLAUAppCard::setModel(std::shared_ptr<PLAUModel> model) {
    model_ = std::move(model);
    setDataForContentView();
}

void PLAUAppCard::setDataForContentView() {
    if (!model_) return;
    // The header is made once per card and kept across refills; only its model changes. Its
    // callback holds a QPointer, so a call that comes after the card is deleted does nothing.
    if (!header_) {
        header_ = makeHeader();
        header_->setParent(list_);
        rows_->addWidget(header_);
        QPointer<PLAUAppCard> weak = this;
        header_->expandEvent = [weak](bool expanded) {
            if (weak) weak->setOpen(expanded);
        };
    }
    header_->setModel(model_);
    // File rows are rebuilt from scratch on every refill, and deleting a row also takes it out of
    // the layout.
    for (auto* row : fileRows_) delete row;
    fileRows_.clear();
    for (const auto& file : listedFiles()) {
        auto* row = makeFileRow();
        row->setParent(list_);
        rows_->addWidget(row);
        row->setModel(file);
        fileRows_.push_back(row);
    }
    // Asks to open, but setOpen opens only when the subclass reports the application as
    // expandable.
    setOpen(true);
}

void PLAUAppCard::setOpen(bool open) {
    // Only an expandable application opens.
    open_ = open && model_ && isExpandable();
    for (auto* row : fileRows_) row->setVisible(open_);
    fitHeight();
}

// Example: open with 3 file rows gives 40 + 60 × 3 = 220; closed or with no rows gives 40; no
// model gives 0.
int PLAUAppCard::calculateExpandedRowsHeight() const {
    if (!model_) return 0;
    if (!open_ || fileRows_.empty()) return kHeaderHeight;
    return kHeaderHeight + kFileHeight * static_cast<int>(fileRows_.size());
}

void PLAUAppCard::fitHeight() {
    // Without a model the list keeps room for one header. Example: 3 open rows give a list of 220
    // and a card of 6 + 12 + 220 + 12 + 6 = 256, while a closed card is 76.
    const int list = model_ ? calculateExpandedRowsHeight() : kHeaderHeight;
    list_->setFixedHeight(list);
    setFixedHeight(6 + 12 + list + 12 + 6);
}
