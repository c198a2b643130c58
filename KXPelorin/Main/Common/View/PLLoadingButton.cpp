/*
 * Gives a primary button a loading state: a child panel holding a Lottie ring and an optional
 * title slides between below the button and over it. Two QVariantAnimations drive it: slide_ moves
 * the panel's y, and rotation_ sweeps ringPosition_ from 0 to 1 in a loop and repaints the panel.
 * The panel's paint calls back into drawPanel, which renders the ring frame for that position and
 * draws the title at the frames updateLoadingLayers computes. initView must run before
 * startAnimation, stopAnimation or any drawing, since they use panel_, slide_ and rotation_
 * directly; the constructor runs it after the optional block and setup().
 */
#include "PLLoadingButton.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <QWidget>

#include <rlottie.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "Platform/Bundle.h"

namespace {

// Side of the ring square in logical pixels; ringFrame multiplies it by the device pixel ratio, so
// at ratio 2 it renders 40×40 pixels.
constexpr double kRingSize = 20;
constexpr double kRingTextGap = 4;

// Reads the ring JSON from the main bundle's Animations folder and parses it with rlottie, passing
// the path as rlottie's key. It returns null when the bundle or the resource is missing, and the
// ring is then simply not drawn.
std::unique_ptr<rlottie::Animation> loadRing() {
    auto bundle = platform::Bundle::main();
    if (!bundle) return nullptr;
    auto path = bundle->pathForResource("circle_animation", "json", "Animations");
    if (!path) return nullptr;
    std::ifstream in(*path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return rlottie::Animation::loadFromData(data.str(), path->string());
}

// Qt reports -1 for whichever unit the font was not set in. A 14 px font gives 14, and a 12 pt
// font gives 12.
double fontSizeOf(const QFont& font) { return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF(); }

}  // namespace

// Parses the animation when initView creates it; a null animation makes ringFrame return an empty
// image.
struct PLLoadingButton::Ring {
    std::unique_ptr<rlottie::Animation> animation = loadRing();
};

// Overlay that lets mouse events fall through to the button underneath and leaves all its painting
// to the owner's drawPanel.
class PLLoadingButton::Panel : public QWidget {
public:
    explicit Panel(PLLoadingButton* owner) : QWidget(owner), owner_(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        owner_->drawPanel(painter);
    }

private:
    PLLoadingButton* owner_;
};

PLLoadingButton::PLLoadingButton(QWidget* parent) : PLLoadingButton(nullptr, parent) {}

// DeferSetup lets the block set properties before setup() and initView run. At that point panel_
// is still null, so setters called from the block only store values, and updateLoadingLayers skips
// the frames.
PLLoadingButton::PLLoadingButton(const std::function<void(PLLoadingButton*)>& block, QWidget* parent)
    : PLPrimaryButton(DeferSetup{}, parent),
      textColor_(PLColor::pl_colorWithHex("0xFFFFFF")),
      loadingTextFont_(PLFont::systemFont(16)) {
    if (block) block(this);
    setup();
    initView();
}

PLLoadingButton::~PLLoadingButton() = default;

void PLLoadingButton::initView() {
    ring_ = std::make_unique<Ring>();
    // Starts hidden at full size and offset 0; the first startAnimation shows it.
    panel_ = new Panel(this);
    panel_->setGeometry(rect());
    panel_->hide();
    slide_ = new QVariantAnimation(this);
    connect(slide_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { panel_->move(0, value.toInt()); });
    rotation_ = new QVariantAnimation(this);
    rotation_->setStartValue(0.0);
    rotation_->setEndValue(1.0);
    // Endless loop. Each value is a fraction of one turn, copied into ringPosition_ and followed
    // by a repaint of the panel alone.
    rotation_->setLoopCount(-1);
    connect(rotation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        ringPosition_ = value.toDouble();
        panel_->update();
    });
}

void PLLoadingButton::setTextColor(const QColor& color) {
    if (color == textColor_) return;
    textColor_ = color;
    updateLoadingLayers();
}

void PLLoadingButton::setLoadingTitle(const std::optional<QString>& title) {
    if (title == loadingTitle_) return;
    loadingTitle_ = title;
    updateLoadingLayers();
}

void PLLoadingButton::setLoadingTextFont(const QFont& font) {
    if (font == loadingTextFont_) return;
    loadingTextFont_ = font;
    // Stored apart from the font because drawPanel builds its text font from this size only.
    textLayerFontSize_ = fontSizeOf(font);
    updateLoadingLayers();
}

// Relative to the button, so this stays true while the button's own window is hidden.
bool PLLoadingButton::isPanelVisible() const { return panel_ && panel_->isVisibleTo(this); }

int PLLoadingButton::panelOffset() const { return panel_ ? panel_->y() : 0; }

void PLLoadingButton::resizeEvent(QResizeEvent* event) {
    PLPrimaryButton::resizeEvent(event);
    if (!panel_) return;
    // An idle panel that has slid out is kept one full height below after a resize, so a taller
    // button never shows its top edge. While loading or mid-slide, the current y is kept. For
    // example, idle at y 40 and resized to 48 high, it moves to 48; a panel never shown stays at
    // 0.
    const bool restingOut = !loading_ && slide_->state() != QAbstractAnimation::Running && panel_->y() != 0;
    panel_->setGeometry(0, restingOut ? height() : panel_->y(), width(), height());
    updateLoadingLayers();
}

void PLLoadingButton::updateLoadingLayers() {
    // Without a title, both frames keep their previous values; the default ring frame is the
    // top-left 20×20.
    if (loadingTitle_ && panel_) {
        const QFontMetricsF metrics(loadingTextFont_);
        const double w = metrics.horizontalAdvance(*loadingTitle_);
        const double h = metrics.height();
        const double W = width(), H = height();
        // Ring and text are centred as one group of width w + kRingSize. With W 200, H 48 and text
        // 60 wide, the ring goes at x (200 − 60 − 20)/2 = 60, y 14, and the text starts at 60 + 20
        // + 4 = 84.
        imageFrame_ = QRectF((W - w - kRingSize) / 2, (H - kRingSize) / 2, kRingSize, kRingSize);
        textFrame_ = QRectF(imageFrame_.x() + imageFrame_.width() + kRingTextGap, (H - h) / 2, std::ceil(w), std::ceil(h));
    }
    if (panel_) panel_->update();
}

void PLLoadingButton::startAnimation() {
    // Disabled first, so no click reaches the button while the panel slides over it.
    setEnabled(false);
    loading_ = true;
    panel_->show();
    // Raised so the panel paints above every other child of the button.
    panel_->raise();
    // Slides up from one height below to cover the button.
    transfromLayer(height(), 0);
    // Stopping and zeroing makes each start begin at the ring's first frame.
    rotation_->stop();
    ringPosition_ = 0;
    // When the scaled time is 0 or less, the rotation is not started and the ring stays on its
    // first frame.
    const int turn = AnimationScale::scaled(1000);
    if (turn > 0) {
        rotation_->setDuration(turn);
        rotation_->start();
    }
    panel_->update();
}

void PLLoadingButton::stopAnimation() {
    setEnabled(true);
    loading_ = false;
    // The panel slides back below but stays shown. The rotation stops at once, so the ring shows
    // frame 0 during the slide-out.
    transfromLayer(0, height());
    rotation_->stop();
    ringPosition_ = 0;
    panel_->update();
}

// Stops any slide in progress and jumps to `from`, so a stop during a start's slide restarts from
// the full offset, not the current y. With no animation time, the panel lands on `to` directly.
void PLLoadingButton::transfromLayer(int from, int to) {
    slide_->stop();
    const int duration = AnimationScale::scaled(250);
    if (duration <= 0) {
        panel_->move(0, to);
        return;
    }
    panel_->move(0, from);
    slide_->setDuration(duration);
    slide_->setStartValue(from);
    slide_->setEndValue(to);
    slide_->start();
}

// Renders into a fresh transparent premultiplied ARGB image that rlottie writes straight into,
// through a Surface over its bits and stride. The pixel ratio comes from the application, or is 1
// without a QGuiApplication. Setting that ratio on the image lets drawImage fit it back into the
// 20-point imageFrame_.
QImage PLLoadingButton::ringFrame() const {
    if (!ring_ || !ring_->animation) return {};
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const int side = static_cast<int>(std::ceil(kRingSize * ratio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    rlottie::Surface surface(reinterpret_cast<std::uint32_t*>(image.bits()), side, side, image.bytesPerLine());
    // frameAtPos maps the 0…1 position onto the animation's frame numbers.
    ring_->animation->renderSync(ring_->animation->frameAtPos(ringPosition_), surface);
    image.setDevicePixelRatio(ratio);
    return image;
}

void PLLoadingButton::drawPanel(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(panel_->rect());
    QPainterPath path;
    // The half-pixel inset keeps the 1-pixel stroke inside the panel; the radius is the base
    // button's cornerRadius().
    path.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius(), cornerRadius());
    painter.fillPath(path, PLColor::pl_colorWithHex("#293D57"));
    painter.strokePath(path, QPen(PLColor::pl_colorWithHex("#1D2B40"), 1));
    const QImage ring = ringFrame();
    if (!ring.isNull()) painter.drawImage(imageFrame_, ring);
    if (loadingTitle_) {
        // Only the stored size is taken from the set font.
        painter.setFont(PLFont::systemFont(textLayerFontSize_));
        painter.setPen(textColor_);
        // TextDontClip lets text wider than textFrame_ still be drawn in full.
        painter.drawText(textFrame_, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, *loadingTitle_);
    }
}
