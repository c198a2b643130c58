#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPaintEvent;

// Text with its own font and colour, shown as given.
struct PLRingAttributedText {
    QString string;
    QFont font;
    QColor color;
};

// A ring gauge with a gap: a track along the whole ring, an arc from a conic colour gradient over
// the `progress` share of the ring, and a value line over a detail line in the middle. Geometry is
// taken from the size at construction. Main thread only.
class PLRingProcessBar : public QWidget {
    Q_OBJECT

public:
    explicit PLRingProcessBar(const QRect& frame, QWidget* parent = nullptr);

    double progress() const { return progress_; }
    void setProgress(double progress);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    QColor trackColor() const { return trackColor_; }
    void setTrackColor(const QColor& color);
    bool shouldFlip() const { return shouldFlip_; }
    void setShouldFlip(bool flip);
    double startAngle() const { return startAngle_; }
    void setStartAngle(double degrees);
    double endAngle() const { return endAngle_; }
    void setEndAngle(double degrees);
    const QList<QColor>& colors() const { return colors_; }
    void setColors(const QList<QColor>& colors);  // an empty list is ignored
    const QList<double>& locations() const { return locations_; }
    void setLocations(const QList<double>& locations);  // an empty list is ignored
    void setValueFormaterString(std::function<QString(double)> formatter) { valueFormaterString_ = std::move(formatter); }

    // None clears the line; attributed text keeps its own font and colour.
    std::optional<PLRingAttributedText> valueString() const { return valueString_; }
    void setValueString(const std::optional<QString>& text);
    void setValueString(const PLRingAttributedText& text);
    std::optional<PLRingAttributedText> detailString() const { return detailString_; }
    void setDetailString(const std::optional<QString>& text);
    void setDetailString(const PLRingAttributedText& text);

    // Geometry as laid out at construction (and for the texts, at their last change).
    QPointF ringCenter() const { return center_; }
    double ringRadius() const { return radius_; }
    QRectF contentRect() const { return contentRect_; }
    QRectF valueTextFrame() const { return valueFrame_.translated(contentRect_.topLeft()); }
    QRectF detailTextFrame() const { return detailFrame_.translated(contentRect_.topLeft()); }
    // Where the arc begins, in degrees counterclockwise from the right (screen view), and its sweep
    // clockwise; the gap's middle lies straight down with `shouldFlip`, straight up without.
    double arcStartDegrees() const;
    double arcSpanDegrees() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr double kLayoutLineWidth = 12;
    void layoutRing(const QSize& size);
    void rerenderForTextLayer();

    double progress_ = 0;
    double lineWidth_ = kLayoutLineWidth;
    QColor trackColor_;
    bool shouldFlip_ = true;
    double startAngle_ = 340;
    double endAngle_ = 0;
    QList<QColor> colors_;
    QList<double> locations_{0, 0.69, 1};
    std::function<QString(double)> valueFormaterString_;
    std::optional<PLRingAttributedText> detailString_;
    std::optional<PLRingAttributedText> valueString_;

    QPointF center_;
    double radius_ = 0;
    QRectF contentRect_;
    QRectF valueFrame_;
    QRectF detailFrame_;
};
