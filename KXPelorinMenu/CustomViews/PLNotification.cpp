/*
 * PLAttributedText holds coloured runs and renders them either as a flat string or as escaped
 * HTML. PLNotification is a thin handle. It creates its content view lazily on the first setter
 * and forwards every setting to it. The view is shown either in the handle's own container or in
 * one process-wide shared container. The handle deletes a view that no window adopted.
 */
#include "KXPelorinMenu/CustomViews/PLNotification.h"

#include <QPainter>
#include <QSvgRenderer>

#include "KXPelorinMenu/CustomViews/PLNotificationContainer.h"
#include "KXPelorinMenu/CustomViews/PLNotificationContainerView.h"
#include "Platform/Bundle.h"

PLAttributedText& PLAttributedText::append(const QString& text, std::optional<QColor> color) {
    runs.push_back({text, color});
    return *this;
}

QString PLAttributedText::string() const {
    QString result;
    // Colours are dropped; only the run texts are joined.
    for (const auto& run : runs) result += run.text;
    return result;
}

QString PLAttributedText::html() const {
    QString result;
    for (const auto& run : runs) {
        // Each run is escaped before it is wrapped, so its text cannot add markup. Colours are
        // written as #RRGGBB.
        const QString text = run.text.toHtmlEscaped();
        if (run.color)
            result += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(run.color->name(QColor::HexRgb), text);
        else
            result += text;
    }
    return result;
}

bool PLAttributedText::operator==(const PLAttributedText& other) const {
    if (runs.size() != other.runs.size()) return false;
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (runs[i].text != other.runs[i].text || runs[i].color != other.runs[i].color) return false;
    return true;
}

PLNotification::PLNotification() = default;

PLNotification::~PLNotification() {
    // A shown panel belongs to its window; one never shown goes with its notification.
    if (contentView_ && !contentView_->parent()) delete contentView_.data();
}

PLNotificationContainerView* PLNotification::contentView() {
    // Every setter goes through here, so the first setter creates the view.
    if (!contentView_) contentView_ = new PLNotificationContainerView();
    return contentView_;
}

void PLNotification::setTitle(std::optional<PLAttributedText> title) {
    // An empty or unchanged title leaves the view alone.
    if (!title || title == title_) return;
    title_ = std::move(title);
    contentView()->setTitleText(*title_);
}

void PLNotification::setDetail(std::optional<PLAttributedText> detail) {
    if (!detail || detail == detail_) return;
    detail_ = std::move(detail);
    contentView()->setDetailText(*detail_);
}

void PLNotification::setImage(std::optional<QImage> image) {
    if (!image) return;
    // Images are not compared, so every value rewrites the view.
    contentView()->setImage(*image);
}

void PLNotification::setDismissOvertime(std::int64_t seconds) { contentView()->dismissOvertime = seconds; }
void PLNotification::setDismissed(std::function<void()> block) { contentView()->dismissed = std::move(block); }
void PLNotification::setPresented(std::function<void()> block) { contentView()->presented = std::move(block); }
void PLNotification::setCustomView(QWidget* view) { contentView()->setCustomView(view); }

void PLNotification::addButton(const QString& title, PLNotificationButtonType type, std::function<void()> event) {
    contentView()->addButton(title, type, std::move(event));
}

bool PLNotification::showOwnNotification() {
    // The own container is created on the first own show and lives as long as the handle.
    if (!container_) container_ = std::make_unique<PLNotificationContainer>();
    return container_->showNotification(contentView());
}

void PLNotification::hideOwnNotification() {
    if (container_) container_->hideNotification();
}

PLNotificationContainer& PLNotification::sharedContainer() {
    // Created on first use and never deleted, so it outlives every handle.
    static auto* container = new PLNotificationContainer();
    return *container;
}

bool PLNotification::showNotification(PLNotification& notification) {
    return sharedContainer().showNotification(notification.contentView());
}

void PLNotification::hideNotification() { sharedContainer().hideNotification(); }

bool PLNotification::canShowNotification() { return PLNotificationContainer::canShow(); }

std::optional<QImage> PLNotification::imageNamed(const QString& name) {
    const auto bundle = platform::Bundle::main();
    // With no bundle, or no svg of that name among its Images resources, the result is none.
    const auto path = bundle ? bundle->pathForResource(name.toStdString(), "svg", "Images") : std::nullopt;
    if (!path) return std::nullopt;
    QSvgRenderer renderer(QString::fromStdString(path->string()));
    if (!renderer.isValid()) return std::nullopt;
    // The whole SVG is stretched onto a transparent 64 × 64 image, whatever its own aspect ratio.
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}
