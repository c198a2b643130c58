/*
 * Helpers the uninstaller views share: localized texts from the uninstall string table, colours
 * parsed from hex strings, styled labels, background fills, and the frame and buttons of the
 * page's dialogs. dialogFrame builds a content area with a title and an empty body layout above a
 * fixed bottom bar, and hands back those parts for the caller to fill. The reveal action sits in a
 * function-local static that callers may replace.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAUFlowKit.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

#include "KXPelorin/Main/Common/View/ViewKit.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Extension/StringExtension.h"

namespace auflow {

QString text(const std::string& key) {
    return QString::fromStdString(StringExtension::localized(key, StringExtension::uninstall()));
}

QString format(const std::string& key, std::int64_t value) {
    return QString::fromStdString(
        StringExtension::localizedFormat(key, std::vector<PLFormatArgument>{PLFormatArgument(value)}, StringExtension::uninstall()));
}

QString sizeText(std::uint64_t bytes) {
    return QString::fromStdString(NSStringExtension::pl_stringFromDiskSize(static_cast<double>(bytes)));
}

QColor colour(const char* hex) { return PLColor::pl_color(QString::fromLatin1(hex)); }

// The text is HTML-escaped so a < or & in it stays literal, and alpha is written with three
// decimals: #FFFFFF80 gives rgba(255,255,255,0.502).
QString run(const QString& text, const char* hex, int pointSize, bool bold) {
    const QColor c = colour(hex);
    return QStringLiteral("<span style=\"color:rgba(%1,%2,%3,%4); font-size:%5px;%6\">%7</span>")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alphaF(), 0, 'f', 3)
        .arg(pointSize)
        .arg(bold ? QStringLiteral(" font-weight:600;") : QString())
        .arg(text.toHtmlEscaped());
}

PLLabel* label(QWidget* parent, const QFont& font, const char* hex, Qt::Alignment alignment) {
    auto* label = PLLabel::pl_label(parent);
    label->setFont(font);
    label->setTextColor(colour(hex));
    // AlignVCenter is always added, so callers pass only the horizontal part.
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

void fill(QWidget* view, const char* hex) { viewkit::fill(view, colour(hex)); }

DialogParts dialogFrame(QWidget* dialog, const char* contentHex, const std::string& titleKey) {
    DialogParts parts;
    dialog->resize(720, 560);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    parts.content = new QWidget(dialog);
    fill(parts.content, contentHex);
    auto* inner = new QVBoxLayout(parts.content);
    inner->setContentsMargins(0, 24, 0, 0);
    inner->setSpacing(0);
    parts.title = label(parts.content, PLFont::boldSystemFont(20), "#FFFFFF", Qt::AlignLeft);
    parts.title->setText(text(titleKey));
    parts.title->setContentsMargins(24, 0, 0, 0);
    parts.title->setFixedHeight(28);
    inner->addWidget(parts.title);
    parts.body = new QVBoxLayout;
    parts.body->setContentsMargins(0, 0, 0, 0);
    parts.body->setSpacing(0);
    // Stretch 1 gives the body all of the content area's spare height under the fixed 28-point
    // title.
    inner->addLayout(parts.body, 1);
    column->addWidget(parts.content, 1);
    parts.bar = new QWidget(dialog);
    fill(parts.bar, "#3B5470");
    // The bar's layout starts empty; callers add their buttons to barLayout.
    parts.bar->setFixedHeight(76);
    parts.barLayout = new QHBoxLayout(parts.bar);
    parts.barLayout->setContentsMargins(20, 0, 20, 0);
    column->addWidget(parts.bar);
    return parts;
}

PLPrimaryButton* dialogButton(bool green, const std::string& titleKey, QWidget* parent) {
    auto* button = green ? PLPrimaryButton::greenButtonWithTitle(text(titleKey), parent)
                         : PLPrimaryButton::greyButtonWithTitle(text(titleKey), parent);
    button->setFixedSize(240, 44);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

std::function<void(const std::string&)>& revealer() {
    // Built on first call; returning a reference lets callers replace the action program-wide,
    // such as a test recording the paths.
    static std::function<void(const std::string&)> reveal = [](const std::string& path) { viewkit::reveal(path); };
    return reveal;
}

}  // namespace auflow
