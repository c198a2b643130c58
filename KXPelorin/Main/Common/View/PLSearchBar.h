#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QEnterEvent;
class QEvent;
class QHideEvent;
class QLineEdit;
class QPaintEvent;
class QPushButton;
class QResizeEvent;

// The rounded search field of the list pages: a text field with a placeholder, a search button
// and, while there is text, a clear button in its place. Return or a click outside any search bar
// in the bar's window ends the editing; a click on another bar is left to that bar, so several bars
// can live side by side. Main thread only.
class PLSearchBar : public QWidget {
    Q_OBJECT
public:
    explicit PLSearchBar(QWidget* parent = nullptr);
    ~PLSearchBar() override;

    QLineEdit* textField() const { return textField_; }
    QPushButton* searchButton() const { return searchButton_; }
    QPushButton* clearButton() const { return clearButton_; }

    // Called with the whole text after every edit by the user (and with "" by the clear button).
    std::function<void(const QString&)> textDidChange;
    // Called with the text when the field loses the focus.
    std::function<void(const QString&)> textDidEndEditing;

    // Empties the field without reporting it, shows the search button and ends the editing.
    void resetSearBar();

    QString value() const;
    void setValue(const QString& value);

    QImage searchImage() const { return searchImage_; }
    void setSearchImage(const QImage& image);
    QImage clearImage() const { return clearImage_; }
    void setClearImage(const QImage& image);

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    // Stored only: the background is drawn in the colour of creation, the border in the colour
    // and width in force when the pointer enters.
    QColor bgColor() const { return bgColor_; }
    void setBgColor(const QColor& color) { bgColor_ = color; }
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color) { borderColor_ = color; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width) { borderWidth_ = width; }

    bool isHovered() const { return isHovered_; }
    void setIsHovered(bool hovered);

    // Exactly one of the two buttons shows: the clear button when `hidden` is false.
    void clearButtonHidden(bool hidden);

    void searchAction();
    void clearButtonClicked();

    // The border drawn now, if any.
    std::optional<QColor> shownBorderColor() const { return layerBorderColor_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void commonInit();
    void setupEventListener();
    void layoutChildren();
    void endEditingInWindow();
    // Whether `widget` is (inside) a search bar other than this one.
    bool onAnotherBar(QWidget* widget) const;
    void fieldWillEndEditing();
    bool isTextBeingEdited() const;
    void setLayerBorderColor(std::optional<QColor> color);

    QLineEdit* textField_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    bool isHovered_ = false;
    QColor bgColor_;
    double cornerRadius_ = 20.0;
    QColor borderColor_;
    double borderWidth_ = 1.0;
    QImage searchImage_;
    QImage clearImage_;

    QColor layerBgColor_;
    std::optional<QColor> layerBorderColor_;
    double layerBorderWidth_ = 0.0;
    bool monitoring_ = false;
};
