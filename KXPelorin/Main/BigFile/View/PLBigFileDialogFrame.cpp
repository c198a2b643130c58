/*
 * Base widget for the large-file dialogs. It has a coloured content area over a 76-point bottom
 * bar, a title label inside the content area, and up to three bar buttons. On each resize it
 * places these parts, then calls layoutContent so a subclass can lay out its own widgets in the
 * area the frame has just set. numberLine builds the rich-text lines these dialogs use, with a
 * number coloured apart from the rest of the sentence.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileDialogFrame.h"

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"

namespace {

// The colour only shows because autofill is turned on; a palette set alone would not paint the
// background.
void fill(QWidget* w, const QColor& colour) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
}

// The text is HTML-escaped so that markup in a translation or a name shows as written. The size is
// emitted in px although the parameter is called pointSize. For example, #00B743 comes out as
// color:#ff00b743, because HexArgb puts the alpha first.
QString span(const QString& text, const QColor& colour, bool bold, int pointSize) {
    return QStringLiteral("<span style=\"color:%1;%2font-size:%3px\">%4</span>")
        .arg(colour.name(QColor::HexArgb), bold ? QStringLiteral("font-weight:bold;") : QString())
        .arg(pointSize)
        .arg(text.toHtmlEscaped());
}

}  // namespace

// The title is a child of the content area, so it sits on the content colour. Plain text format
// keeps a title from being read as HTML.
PLBigFileDialogFrame::PLBigFileDialogFrame(const char* background, const QString& title, QWidget* parent)
    : QWidget(parent) {
    resize(720, 560);
    content_ = new QWidget(this);
    fill(content_, PLColor::pl_color(background));
    bar_ = new QWidget(this);
    fill(bar_, PLColor::pl_color("#3B5470"));
    title_ = PLLabel::pl_label(content_);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(PLFont::boldSystemFont(20));
    title_->setTextColor(PLColor::pl_color("#FFFFFF"));
    title_->setText(title);
}

QString PLBigFileDialogFrame::largeFiles(const std::string& key) {
    return QString::fromStdString(StringExtension::localized(key, StringExtension::largeFiles()));
}

// The button is parented to the bar and takes no focus. resizeEvent places it only once its
// pointer is set.
PLPrimaryButton* PLBigFileDialogFrame::addLeftButton(const QString& title) {
    left_ = PLPrimaryButton::greyButtonWithTitle(title, bar_);
    left_->setFocusPolicy(Qt::NoFocus);
    return left_;
}

PLPrimaryButton* PLBigFileDialogFrame::addRightButton(const QString& title) {
    right_ = PLPrimaryButton::greenButtonWithTitle(title, bar_);
    right_->setFocusPolicy(Qt::NoFocus);
    return right_;
}

PLPrimaryButton* PLBigFileDialogFrame::addCentreButton(const QString& title) {
    centre_ = PLPrimaryButton::greyButtonWithTitle(title, bar_);
    centre_->setFocusPolicy(Qt::NoFocus);
    return centre_;
}

// At 720 × 560 the content area is 484 high and the bar starts at y 484. Inside the bar, the right
// button is at x 460 and the centre button at x 240. layoutContent runs last, so subclasses see
// the final content size.
void PLBigFileDialogFrame::resizeEvent(QResizeEvent*) {
    content_->setGeometry(0, 0, width(), std::max(0, height() - 76));
    bar_->setGeometry(0, std::max(0, height() - 76), width(), 76);
    title_->setGeometry(24, 24, std::max(0, width() - 48), title_->sizeHint().height());
    if (left_) left_->setGeometry(20, 16, 240, 44);
    if (right_) right_->setGeometry(width() - 20 - 240, 16, 240, 44);
    if (centre_) centre_->setGeometry((width() - 240) / 2, 16, 240, 44);
    layoutContent();
}

// The scan skips "%%" and then skips flag, width, precision, positional "$" and length characters;
// the next character counts as the conversion. In "%lu files", at is 0 and end is 3, giving the
// number followed by " files". A format that ends inside a conversion counts as having none. Only
// the first conversion is replaced, and every "%%" becomes "%". When no conversion is found, the
// line is the prefix and the format in one colour, with the number left out.
QString PLBigFileDialogFrame::numberLine(const std::string& key, std::uint64_t number, const QString& prefix,
                                         const QColor& colour, const QColor& numberColour, bool bold, int pointSize) {
    const QString format = largeFiles(key);
    const QString digits = QString::number(number);
    // The first conversion of the format, e.g. %ld, %lu, %d or %@ ("%%" is a literal percent).
    qsizetype at = -1, end = -1;
    for (qsizetype i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != QLatin1Char('%')) continue;
        if (format[i + 1] == QLatin1Char('%')) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < format.size() && QStringLiteral("0123456789$.-+ lhqz").contains(format[j])) ++j;
        if (j < format.size()) {
            at = i;
            end = j + 1;
        }
        break;
    }
    const auto literal = [](QString text) { return text.replace(QStringLiteral("%%"), QStringLiteral("%")); };
    if (at < 0) return span(prefix + literal(format), colour, bold, pointSize);
    return span(prefix + literal(format.left(at)), colour, bold, pointSize) + span(digits, numberColour, bold, pointSize) +
           span(literal(format.mid(end)), colour, bold, pointSize);
}
