#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

class QEnterEvent;
class QEvent;
class QPaintEvent;

// The hand-drawn push button of the application: three colour presets, and per state a
// background, border colour, title, title colour and font. Hovering draws the highlighted look,
// like pressing does. Main thread only.
class PLPrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Gradient {
        QColor from;
        QColor to;
        bool operator==(const Gradient&) const = default;
    };
    // Unset, a colour, a gradient or an image.
    using Background = std::variant<std::monostate, QColor, Gradient, QImage>;
    enum class State { Normal, Highlighted, Disabled };

    explicit PLPrimaryButton(QWidget* parent = nullptr);
    // The callback configures the new button before the unset properties get their defaults.
    explicit PLPrimaryButton(const std::function<void(PLPrimaryButton*)>& block, QWidget* parent = nullptr);

    static PLPrimaryButton* greenButtonWithTitle(const QString& title, QWidget* parent = nullptr);
    static PLPrimaryButton* greyButtonWithTitle(const QString& title, QWidget* parent = nullptr);

    // Fills what is still unset from the preset; running it again changes only isMouseOver.
    void setup();

    bool isMouseOver() const { return isMouseOver_; }
    void setIsMouseOver(bool over);
    unsigned primaryButtonType() const { return primaryButtonType_; }
    void setPrimaryButtonType(unsigned type) { primaryButtonType_ = type; }
    bool cancelHoverState() const { return cancelHoverState_; }
    void setCancelHoverState(bool cancel) { cancelHoverState_ = cancel; }
    bool canDrawBackground() const { return canDrawBackground_; }
    void setCanDrawBackground(bool can);

    const Background& normalBackgrond() const { return normalBackgrond_; }
    void setNormalBackgrond(const Background& background);
    const Background& hlightBackgrond() const { return hlightBackgrond_; }
    void setHlightBackgrond(const Background& background);
    const Background& disableBackground() const { return disableBackground_; }
    void setDisableBackground(const Background& background) { disableBackground_ = background; }
    double grandientAngle() const { return grandientAngle_; }
    void setGrandientAngle(double degrees);

    QColor titleNormalColor() const { return titleNormalColor_.value_or(QColor()); }
    void setTitleNormalColor(const QColor& color);
    QColor titleHlightColor() const { return titleHlightColor_.value_or(QColor()); }
    void setTitleHlightColor(const QColor& color);
    QColor titleDisableColor() const { return titleDisableColor_.value_or(QColor()); }
    void setTitleDisableColor(const QColor& color) { titleDisableColor_ = color; }

    QFont normalFont() const { return normalFont_.value_or(font()); }
    void setNormalFont(const QFont& f);
    QFont hlightFont() const { return hlightFont_.value_or(normalFont()); }
    void setHlightFont(const QFont& f);
    QFont disableFont() const { return disableFont_.value_or(normalFont()); }
    void setDisableFont(const QFont& f) { disableFont_ = f; }

    double borderWidth() const { return borderWidth_; }
    // For the bordered preset, switching the border on or off swaps in that look's backgrounds.
    void setBorderWidth(double width);
    QColor borderNormalColor() const { return borderNormalColor_.value_or(QColor()); }
    void setBorderNormalColor(const QColor& color);
    QColor borderHlightColor() const { return borderHlightColor_.value_or(QColor()); }
    void setBorderHlightColor(const QColor& color);
    QColor borderDisableColor() const { return borderDisableColor_.value_or(QColor()); }
    void setBorderDisableColor(const QColor& color) { borderDisableColor_ = color; }

    QString normalTitle() const { return normalTitle_.value_or(text()); }
    void setNormalTitle(const QString& title);
    QString hlightTitle() const { return hlightTitle_.value_or(normalTitle()); }
    void setHlightTitle(const QString& title);

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);

    // Pressed or hovered.
    bool isHighlighted() const { return isDown() || isMouseOver_; }
    State drawingState() const;

    QSize sizeHint() const override;

protected:
    struct DeferSetup {};
    // For derived buttons whose own fields must exist before the callback and setup() run.
    PLPrimaryButton(DeferSetup, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void init();

    bool isMouseOver_ = false;
    unsigned primaryButtonType_ = 0;
    bool cancelHoverState_ = false;
    bool canDrawBackground_ = true;
    Background normalBackgrond_;
    Background hlightBackgrond_;
    Background disableBackground_;
    double grandientAngle_ = 0;
    std::optional<QColor> titleNormalColor_;
    std::optional<QColor> titleHlightColor_;
    std::optional<QColor> titleDisableColor_;
    std::optional<QFont> normalFont_;
    std::optional<QFont> hlightFont_;
    std::optional<QFont> disableFont_;
    double borderWidth_ = 0;
    std::optional<QColor> borderNormalColor_;
    std::optional<QColor> borderHlightColor_;
    std::optional<QColor> borderDisableColor_;
    std::optional<QString> normalTitle_;
    std::optional<QString> hlightTitle_;
    double cornerRadius_ = 0;
};
