#include "PLPopoverViewController.h"

#include <QPixmap>

#include "PLLib/Appearance/PLImage.h"

namespace {

// White, line spacing 4 (at least 22 high); `anywhere` breaks at characters, else at words.
QString styled(const QString& text, bool anywhere) {
    return QStringLiteral("<div style=\"color:#FFFFFF; line-height:22px; %1\">%2</div>")
        .arg(anywhere ? QStringLiteral("word-break:break-all;") : QString(), text.toHtmlEscaped());
}

}  // namespace

QWidget* PLPopoverViewController::loadView() {
    auto* view = new QWidget;
    view->resize(260, 64);
    iconImageView_ = new QLabel(view);
    iconImageView_->setGeometry(12, 14, 16, 16);
    iconImageView_->setScaledContents(true);
    tipsLabel_ = new QLabel(view);
    tipsLabel_->setGeometry(36, 8, 212, 48);
    tipsLabel_->setWordWrap(true);
    tipsLabel_->setTextFormat(Qt::RichText);
    tipsLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tipsLabel_->setProperty("plainTips", QString());
    return view;
}

void PLPopoverViewController::viewDidLoad() {
    tipsLabel_->setText(styled(tipsLabel_->property("plainTips").toString(), false));
}

void PLPopoverViewController::setTips(const QString& tips) {
    if (!tipsLabel_) return;
    tipsLabel_->setProperty("plainTips", tips);
    tipsLabel_->setText(styled(tips, true));
}

void PLPopoverViewController::setIcon(const QString& imageName) {
    if (!iconImageView_) return;
    iconImageView_->setPixmap(QPixmap::fromImage(PLImage::named(imageName)));
}
