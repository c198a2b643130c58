/*
 * Draws one hardware card: a rounded-border frame holding a logo, a two-line header and a column
 * of title and value rows built from a CardData list. setDataItems reads that list, creates the
 * row labels and records each value label with its natural width. fitValues then clips each
 * recorded value to the card's inner right edge, both at once and on every resize, and gives
 * clipped values a tooltip with the full text. The logo, header labels and detail view are created
 * lazily by their accessors on the item's view.
 */
#include "HardInfoCollectionViewItem.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <functional>

#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"

namespace {

constexpr int logoSize = 64;
constexpr int inset = 16;
// The header starts 12 points right of the logo (16 + 64 + 12).
constexpr int headerLeft = 92;
// Vertical distance between consecutive title and value rows.
constexpr int rowStep = 22;
constexpr double rowRight = 360;  // a value ends 381 points from the card's left edge

// The card frame: a rounded border, no fill of its own.
class CardView : public QWidget {
public:
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent*) override {
        if (resized) resized();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Insetting by half a pixel puts the one-pixel stroke on whole pixels instead of splitting
        // it across two.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.strokePath(path, QPen(PLColor::pl_color("#1D2B40"), 1));
    }
};

int ceiled(double width) { return static_cast<int>(std::ceil(width)); }

void styleLabel(PLLabel* label, const QColor& color, double fontSize) {
    label->setTextColor(color);
    label->setBackgroundColor(Qt::transparent);
    label->setFont(PLFont::systemFont(fontSize));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A name longer than the card ends in an ellipsis; its tooltip holds the whole name.
    label->setLineBreakMode(PLLabel::LineBreakMode::TruncatingTail);
    label->setWordWrap(false);
    label->setSelectable(false);
}

}  // namespace

HardInfoNameLab::HardInfoNameLab(QWidget* parent) : PLLabel(parent) { setupUI(); }

void HardInfoNameLab::setupUI() { styleLabel(this, QColor(255, 255, 255, 138), 14); }

HardInfoValueLab::HardInfoValueLab(QWidget* parent) : PLLabel(parent) { setupUI(); }

void HardInfoValueLab::setupUI() { styleLabel(this, QColor(255, 255, 255, 224), 13); }

HardInfoCollectionViewItem::HardInfoCollectionViewItem(QObject* parent) : PLViewController(parent) {}

QWidget* HardInfoCollectionViewItem::loadView() {
    auto* card = new CardView;
    // Every resize of the card re-clips the value labels to the new width.
    card->resized = [this] { fitValues(); };
    return card;
}

// Example: a card 400 wide gives a right edge of 384. A value at x 100 with natural width 300 is
// cut to 284, and gets a tooltip if its text is wider than that. The max with 0 keeps the width
// from going negative when the card is narrower than the label's x.
void HardInfoCollectionViewItem::fitValues() {
    // A value ends where it would end by itself, or at the card's inner edge.
    const int right = view()->width() - inset;
    for (auto& [label, natural] : values_) {
        if (!label) continue;
        const int width = std::max(0, std::min(natural, right - label->x()));
        label->resize(width, label->height());
        const bool cut = label->fontMetrics().horizontalAdvance(label->text()) > width;
        label->setToolTip(cut ? label->text() : QString());
    }
}

// These header frames are provisional: setDataItems resizes both and moves the value line to y 53.
void HardInfoCollectionViewItem::viewDidLoad() {
    hardLogo()->setGeometry(inset, inset, logoSize, logoSize);
    hardInfoTitle()->setGeometry(headerLeft, 28, 100, hardInfoTitle()->sizeHint().height());
    hardInfoTitleDetail()->setGeometry(headerLeft, 28, 100, hardInfoTitleDetail()->sizeHint().height());
}

QLabel* HardInfoCollectionViewItem::hardLogo() {
    if (!hardLogo_) {
        hardLogo_ = new QLabel(view());
        hardLogo_->setAlignment(Qt::AlignCenter);
    }
    return hardLogo_;
}

HardInfoNameLab* HardInfoCollectionViewItem::hardInfoTitle() {
    if (!hardInfoTitle_) hardInfoTitle_ = new HardInfoNameLab(view());
    return hardInfoTitle_;
}

HardInfoValueLab* HardInfoCollectionViewItem::hardInfoTitleDetail() {
    if (!hardInfoTitleDetail_) {
        hardInfoTitleDetail_ = new HardInfoValueLab(view());
        // Size 16 replaces the 13 that styleLabel set for value labels.
        hardInfoTitleDetail_->setFont(PLFont::systemFont(16));
    }
    return hardInfoTitleDetail_;
}

QWidget* HardInfoCollectionViewItem::hardInfoDetailView() {
    if (!hardInfoDetailView_) hardInfoDetailView_ = new QWidget(view());
    return hardInfoDetailView_;
}

double HardInfoCollectionViewItem::calcTextWidth(const QString& text, double fontSize) const {
    return QFontMetricsF(PLFont::systemFont(fontSize)).horizontalAdvance(text);
}

void HardInfoCollectionViewItem::setDataItems(const std::optional<std::vector<std::string>>& items) {
    // A missing list leaves the card as it was.
    if (!items) return;
    dataItems_ = items;
    // Loading the view first makes sure the new labels have a parent to attach to.
    view();
    // Labels of the previous list are deleted before the new rows are built, so repeated calls do
    // not stack labels.
    for (auto& row : rows_) delete row.data();
    rows_.clear();
    values_.clear();
    const auto& strings = *items;
    // An index past the end yields empty text, so a short list leaves the matching labels blank.
    const auto text = [&strings](std::size_t i) {
        return i < strings.size() ? QString::fromStdString(strings[i]) : QString();
    };

    // The logo fills 64 × 64, scaled with its proportions kept; a missing image leaves it empty.
    const QImage logo = PLImage::named(text(0));
    QPixmap pixmap;
    if (!logo.isNull()) {
        // Scaling by the device pixel ratio keeps the logo sharp: at ratio 2 the image is scaled
        // to 128 × 128 pixels and shown as 64 points.
        const qreal ratio = logo.devicePixelRatio();
        pixmap = QPixmap::fromImage(
            logo.scaled(QSize(logoSize, logoSize) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
    }
    hardLogo()->setPixmap(pixmap);
    hardInfoTitle()->setText(text(1));
    hardInfoTitleDetail()->setText(text(2));
    // Measured one or two points larger than shown, so each header label is a little wider.
    hardInfoTitle()->setGeometry(headerLeft, 28, ceiled(calcTextWidth(text(1), 16)), hardInfoTitle()->sizeHint().height());
    hardInfoTitleDetail()->setGeometry(headerLeft, 53, ceiled(calcTextWidth(text(2), 17)),
                                       hardInfoTitleDetail()->sizeHint().height());
    // The header value is recorded too, so it is clipped and given a tooltip like the row values.
    values_.emplace_back(hardInfoTitleDetail(), hardInfoTitleDetail()->width());

    if (strings.size() < 5) {
        fitValues();
        return;
    }
    // Example: eight strings give (8 − 3) / 2 = 2 rows from indices 3 to 6, and an unpaired last
    // title is ignored.
    const std::size_t count = (strings.size() - 3) / 2;
    const int logoBottom = inset + logoSize;
    for (std::size_t i = 0; i < count; ++i) {
        // The first row sits at y 96 (16 + 64 + 16), the next at 118.
        const int y = logoBottom + inset + rowStep * static_cast<int>(i);
        // A fullwidth colon ends every title.
        const QString key = text(3 + 2 * i) + QStringLiteral("\uFF1A");
        const double keyWidth = calcTextWidth(key, 14);
        auto* name = new HardInfoNameLab(view());
        name->setText(key);
        name->setGeometry(inset, y, ceiled(keyWidth), name->sizeHint().height());
        auto* value = new HardInfoValueLab(view());
        value->setText(text(4 + 2 * i));
        const double valueWidth = rowRight - keyWidth;
        // The value starts 5 points after its title.
        value->setGeometry(static_cast<int>(std::lround(inset + keyWidth + 5)), y,
                           static_cast<int>(std::lround(valueWidth)), value->sizeHint().height());
        name->show();
        value->show();
        rows_.emplace_back(name);
        rows_.emplace_back(value);
        values_.emplace_back(value, value->width());
    }
    fitValues();
}
