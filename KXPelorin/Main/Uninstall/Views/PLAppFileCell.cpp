/*
 * Shows one file in an application's detail list as a row, and keeps the row's tick in step with
 * the file's isSelected property in both directions. setModel binds a PLFileObject, swaps the old
 * isSelected observer for a new one and fills the labels through setDataForContentView.
 * layoutContent places the children whenever the row resizes or its text changes. A click on the
 * row or its check box flips selected_, redraws the box and writes the new value to the file.
 * Moving the pointer over a bound row shows the reveal button and a faint white fill, and leaving
 * it hides them again.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAppFileCell.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <algorithm>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/Main/Common/View/ViewKit.h"
#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "KXPelorin/Main/Uninstall/Views/UninstallViewKit.h"
#include "PLLib/Appearance/PLLabel.h"

using uninstallui::hex;

PLAppFileCell::PLAppFileCell(QWidget* parent) : QWidget(parent) {
    backgroundView = new RoundedPanel(this, QColor(Qt::transparent), 8);
    checkButton = uninstallui::checkButton(backgroundView);
    iconImageView = new QLabel(backgroundView);
    tileLabel = uninstallui::rowLabel(backgroundView, 14, "#FFFFFF");
    subTitleLabel = uninstallui::rowLabel(backgroundView, 12, "#FFFFFFAD");
    sizeLabel = uninstallui::rowLabel(backgroundView, 14, "#FFFFFFAD");
    finderButton = viewkit::imageButton(backgroundView, QStringLiteral("icon_common_arrow_finder"), 20);
    setupUI();
}

// Removes the isSelected observer so the file does not keep a handler for this row after it is
// destroyed.
PLAppFileCell::~PLAppFileCell() { cancelObserve(); }

void PLAppFileCell::setupUI() {
    connect(checkButton, &QPushButton::clicked, this, [this] { toggleSelected(); });
    connect(finderButton, &QPushButton::clicked, this, [this] { toggleToFinder(); });
    // Stays hidden until enterEvent shows it for a row that has a file.
    finderButton->hide();
    iconImageView->setScaledContents(true);
    // Lets clicks on the icon pass through to the row, so they reach mousePressEvent and flip the
    // selection.
    iconImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    tileLabel->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    subTitleLabel->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    sizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void PLAppFileCell::resizeEvent(QResizeEvent*) { layoutContent(); }

void PLAppFileCell::layoutContent() {
    uninstallui::layoutRowStart(this, backgroundView, checkButton, iconImageView);
    const int h = backgroundView->height();
    const int w = backgroundView->width();
    const int iconTop = iconImageView->y();
    const int sizeWidth = sizeLabel->sizeHint().width();
    // The size label is right-aligned 12 px inside the panel and centred vertically; with w = 600
    // and a 60 px wide size text it starts at x = 528, and the reveal button sits 6 px to its left
    // at x = 502.
    sizeLabel->setGeometry(w - 12 - sizeWidth, (h - 20) / 2, sizeWidth, 20);
    finderButton->setGeometry(sizeLabel->x() - 6 - 20, (h - 20) / 2, 20, 20);
    // 88 is where the text column starts: 44 plus the 32 px icon plus a 12 px gap.
    const int left = 44 + 32 + 12;
    // The title keeps at least 200 px. With the reveal button at 502 the right edge is 496 and the
    // labels are 408 px wide; on a narrow row the 200 px floor wins and the labels run under the
    // button.
    const int right = std::max(left + 200, finderButton->x() - 6);
    tileLabel->setGeometry(left, iconTop - 3, right - left, 20);
    // The subtitle is 17 px high and ends 3 px below the 32 px icon: it starts at iconTop + 18 and
    // ends at iconTop + 35.
    subTitleLabel->setGeometry(left, iconTop + 32 + 3 - 17, right - left, 17);
}

void PLAppFileCell::cancelObserve() {
    // A token of 0 means nothing is registered, so there is nothing to remove.
    if (model_ && selectedObservation_) model_->removeObserver(selectedObservation_);
    selectedObservation_ = 0;
}

void PLAppFileCell::setModel(std::shared_ptr<PLFileObject> model) {
    if (model) {
        // Must run while model_ is still the old file, because it takes the token off model_.
        cancelObserve();
        if (model != model_) {
            // A reused row no longer lies under the pointer it had.
            finderButton->hide();
            setIsHovered(false);
        }
        model_ = std::move(model);
        // The handler checks this guard before touching the row, so it does nothing once the row
        // is gone.
        QPointer<PLAppFileCell> weak(this);
        selectedObservation_ =
            model_->addObserver(PLFileObject::ObservedProperty::isSelected, [weak](bool selected) {
                if (!weak) return;
                // The box is redrawn only on a change, but selected_ is always set to the reported
                // value.
                if (selected != weak->selected_) weak->setSelectedImage(selected);
                weak->selected_ = selected;
            });
    }
    // Runs for a null model too; in that case it refreshes the current file, or does nothing if
    // the row has none yet.
    setDataForContentView();
}

QString PLAppFileCell::nameOf(const std::string& path) {
    // Takes the text after the last '/'. For example, "/Applications/Foo.app" gives "Foo". A path
    // that ends in '/' gives an empty name.
    QString name = QString::fromStdString(path).split(QLatin1Char('/')).last();
    if (name.endsWith(QStringLiteral(".app"))) name.chop(4);
    return name;
}

QString PLAppFileCell::folderOf(const std::string& path) {
    QStringList parts = QString::fromStdString(path).split(QLatin1Char('/'));
    // For example, "/Applications/Foo.app" splits into "", "Applications" and "Foo.app"; removing
    // the last part leaves "/Applications". Empty parts, such as the one from a doubled slash, are
    // skipped, and a file at the root gives "".
    parts.removeLast();
    QString folder;
    for (const QString& part : parts)
        if (!part.isEmpty()) folder += QLatin1Char('/') + part;
    return folder;
}

void PLAppFileCell::setDataForContentView() {
    if (!model_) return;
    iconImageView->setPixmap(viewkit::itemIcon(model_->fileIcon()).pixmap(QSize(32, 32)));
    const std::string path = model_->filePath();
    const QString name = nameOf(path);
    // Only a file with a version gets the two-style rich-text title; the else branch restores
    // plain text and middle truncation, because rows are reused.
    if (const auto& version = model_->bundleVersion()) {
        // Names and versions are plain text: markup in them is escaped. Two runs of text do not
        // elide, so they clip.
        tileLabel->setTextFormat(Qt::RichText);
        tileLabel->setLineBreakMode(PLLabel::LineBreakMode::Clipping);
        tileLabel->setText(QStringLiteral("<span style=\"font-size:14px; color:#ffffff\">%1</span>"
                                          "<span style=\"font-size:12px; color:rgba(255,255,255,173)\"> v.%2</span>")
                               .arg(name.toHtmlEscaped(), QString::fromStdString(*version).toHtmlEscaped()));
    } else {
        tileLabel->setTextFormat(Qt::PlainText);
        tileLabel->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
        tileLabel->setText(name);
    }
    // Updates the box from the model without writing anything back, so binding a row never changes
    // a selection.
    if (model_->isSelected() != selected_) setSelectedImage(model_->isSelected());
    selected_ = model_->isSelected();
    subTitleLabel->setText(folderOf(path));
    // Found by a name alone: a tick on its group or application leaves it out.
    const QString why = model_->selectedByHandOnly() ? uninstallui::text("found by name only") : QString();
    setToolTip(why);
    checkButton->setToolTip(why);
    sizeLabel->setText(uninstallui::sizeText(model_->fileSize()));
    // The size text may have changed width, and the title's right edge depends on it.
    layoutContent();
}

void PLAppFileCell::setSelectedImage(bool on) { uninstallui::setImage(checkButton, uninstallui::checkboxImage(on)); }

void PLAppFileCell::toggleSelected() {
    // The box is flipped locally first. If the model reports the change back, the observer finds
    // selected equal to selected_ and does not redraw.
    selected_ = !selected_;
    setSelectedImage(selected_);
    if (model_) model_->setIsSelected(selected_);
}

void PLAppFileCell::toggleToFinder() {
    if (model_) viewkit::reveal(model_->filePath());
}

void PLAppFileCell::setIsHovered(bool hovered) {
    // Returning early skips repainting the panel when the state is unchanged.
    if (hovered == isHovered_) return;
    isHovered_ = hovered;
    backgroundView->setFill(hex("#FFFFFF", hovered ? 0.05 : 0));
}

void PLAppFileCell::mousePressEvent(QMouseEvent* event) {
    // Every press is accepted, so none reaches the parent; only the left button flips the
    // selection.
    event->accept();
    if (event->button() == Qt::LeftButton) toggleSelected();
}

void PLAppFileCell::enterEvent(QEnterEvent*) {
    if (!model_) return;  // no tracking area without a file
    finderButton->show();
    setIsHovered(true);
}

void PLAppFileCell::leaveEvent(QEvent*) {
    // Without a file the row neither shows nor hides the button, which mirrors enterEvent.
    if (!model_) return;
    finderButton->hide();
    setIsHovered(false);
}
