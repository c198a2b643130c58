/*
 * Builds a 260×64 tip view: a 16×16 icon label and a rich-text tip label in a horizontal layout.
 * Tip text is escaped and wrapped in a styled HTML div. The plain text is kept in the label's
 * plainTips property so viewDidLoad can restyle it. setTips and setIcon do nothing until loadView
 * has created the labels, because the QPointer members are null until then.
 */
#include "PLPopoverViewController.h"

#include <QHBoxLayout>
#include <QPixmap>

#include "PLLib/Appearance/PLImage.h"

namespace {

// White, line spacing 4 (at least 22 high); `anywhere` breaks at characters, else at words.
QString styled(const QString& text, bool anywhere) {
    // Escaping shows any markup in the tip literally; %1 is empty for word breaking.
    return QStringLiteral("<div style=\"color:#FFFFFF; line-height:4px; -qt-line-height-type:line-distance; %1\">%2</div>")
        .arg(anywhere ? QStringLiteral("word-break:break-all;") : QString(), text.toHtmlEscaped());
}

}  // namespace

QWidget* PLPopoverViewController::loadView() {
    auto* view = new QWidget;
    view->resize(260, 64);
    // The icon and the text stay centred on the box's middle whatever size it is given.
    auto* layout = new QHBoxLayout(view);
    // With these margins and spacing, the text starts 12 + 16 + 8 = 36 px from the left edge.
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    iconImageView_ = new QLabel(view);
    iconImageView_->setFixedSize(16, 16);
    iconImageView_->setScaledContents(true);
    layout->addWidget(iconImageView_, 0, Qt::AlignVCenter);
    tipsLabel_ = new QLabel(view);
    tipsLabel_->setWordWrap(true);
    tipsLabel_->setTextFormat(Qt::RichText);
    tipsLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Stretch 1 with Expanding gives the label all width left after the icon.
    tipsLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(tipsLabel_, 1);
    // Starts empty, so viewDidLoad styles an empty tip.
    tipsLabel_->setProperty("plainTips", QString());
    return view;
}

void PLPopoverViewController::viewDidLoad() {
    // Text restyled here breaks at words, while text set through setTips breaks at any character.
    tipsLabel_->setText(styled(tipsLabel_->property("plainTips").toString(), false));
}

void PLPopoverViewController::setTips(const QString& tips) {
    if (!tipsLabel_) return;
    tipsLabel_->setProperty("plainTips", tips);
    tipsLabel_->setText(styled(tips, true));
}

void PLPopoverViewController::setIcon(const QString& imageName) {
    if (!iconImageView_) return;
    // The image name is looked up through PLImage::named.
    iconImageView_->setPixmap(QPixmap::fromImage(PLImage::named(imageName)));
}
