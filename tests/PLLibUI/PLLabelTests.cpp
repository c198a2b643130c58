/*
 * Checks PLLabel's defaults, parent ownership, painting, alignment, line-break modes, size hints
 * and mouse selection. The painting tests build a Scene, which is a label covering a parent that
 * fills itself with kBackdrop. They grab the parent as an RGB32 image so that inkBounds and
 * contains can compare pixels against that colour. Every pixel that differs from kBackdrop counts
 * as ink, so a label that paints nothing leaves a null bounding rectangle. The drag helper sends a
 * synthetic press, move and release, so selection can be checked without real input.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"

namespace {

// Any pixel of another colour counts as label output in inkBounds, so these tests rely on the
// label leaving its unpainted areas untouched.
const QColor kBackdrop(200, 30, 30);

// A label the way a view shows it: on a coloured parent.
struct Scene {
    // Declared before label because members initialise in declaration order, so the parent exists
    // when pl_label receives it. The label is the parent's child and dies with it, which is why
    // label is a plain pointer.
    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
    PLLabel* label = PLLabel::pl_label(parent.get());

    // autoFillBackground together with the Window palette role makes the parent paint kBackdrop.
    // The label gets the whole parent rectangle, so alignment is measured against the scene size.
    explicit Scene(QSize size) {
        parent->resize(size);
        parent->setAutoFillBackground(true);
        QPalette p = parent->palette();
        p.setColor(QPalette::Window, kBackdrop);
        parent->setPalette(p);
        label->setGeometry(QRect(QPoint(0, 0), size));
    }

    // grab renders the parent with its children without showing it. Converting to RGB32 makes
    // pixelColor comparisons independent of the grabbed format and alpha.
    QImage grab() const { return parent->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// The columns and rows where the picture differs from the backdrop.
QRect inkBounds(const QImage& image) {
    // A default QRect is null, and each OR with a 1x1 rect grows it to the bounding box. For
    // example, ink at (3,4) and (10,6) gives x 3..10 and y 4..6. With no ink the result stays
    // null.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != kBackdrop) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Scans row by row and stops at the first exact match, so a hit costs less than a miss.
bool contains(const QImage& image, const QColor& color) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color) return true;
    return false;
}

void drag(QWidget* widget, QPoint from, QPoint to) {
    // The press names LeftButton as both the trigger and the held button. The move carries no
    // trigger but keeps LeftButton held, and the release clears the held buttons; QLabel's
    // selection reads this sequence.
    QMouseEvent press(QEvent::MouseButtonPress, from, widget->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers synchronously, so the selection state is already settled when drag
    // returns.
    QApplication::sendEvent(widget, &press);
    QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, widget->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

}  // namespace

TEST(PLLabel, NewLabelIsAPlainBorderlessField) {
    std::unique_ptr<PLLabel> label(PLLabel::pl_label());
    EXPECT_EQ(label->frameShape(), QFrame::NoFrame);
    // Alpha 0 together with autoFillBackground off means nothing is filled, which is what lets an
    // empty label show the backdrop.
    EXPECT_EQ(label->backgroundColor().alpha(), 0);
    EXPECT_FALSE(label->autoFillBackground());
    EXPECT_TRUE(label->text().isEmpty());
    EXPECT_FALSE(label->wordWrap());
    EXPECT_EQ(label->lineBreakMode(), PLLabel::LineBreakMode::Clipping);
    EXPECT_EQ(label->alignment(), Qt::AlignLeading | Qt::AlignTop);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->font(), QApplication::font());
}

TEST(PLLabel, ParentOwnsTheLabel) {
    auto parent = std::make_unique<QWidget>();
    // QPointer turns null when its object is destroyed, so isNull after parent.reset proves that
    // the parent deleted the label.
    QPointer<PLLabel> label = PLLabel::pl_label(parent.get());
    EXPECT_EQ(label->parentWidget(), parent.get());
    parent.reset();
    EXPECT_TRUE(label.isNull());
}

TEST(PLLabel, BackgroundShowsThroughAnEmptyLabel) {
    Scene scene(QSize(80, 30));
    const QImage image = scene.grab();
    EXPECT_TRUE(inkBounds(image).isNull());
}

TEST(PLLabel, BackgroundColourIsFilledWhenSet) {
    Scene scene(QSize(80, 30));
    scene.label->setBackgroundColor(PLColor::pl_color(QStringLiteral("#293D57")));
    // (40,15) is the centre of the 80x30 scene, away from any edge.
    EXPECT_EQ(scene.grab().pixelColor(40, 15), QColor(0x29, 0x3D, 0x57));
}

TEST(PLLabel, TextIsDrawnInTheTextColour) {
    Scene scene(QSize(200, 40));
    // Large bold M glyphs give solid runs of pixels in the exact text colour, not only
    // anti-aliased edges blended with the backdrop.
    scene.label->setFont(PLFont::kstBoldFont(28));
    scene.label->setTextColor(PLColor::pl_color(QStringLiteral("#00B743")));
    scene.label->setText(QStringLiteral("MMM"));
    EXPECT_EQ(scene.label->textColor(), QColor(0x00, 0xB7, 0x43));
    const QImage image = scene.grab();
    EXPECT_TRUE(contains(image, QColor(0x00, 0xB7, 0x43)));
    // No black pixel means the default text colour is not painted as well.
    EXPECT_FALSE(contains(image, Qt::black));
}

TEST(PLLabel, TextWithMarkupIsShownAsWritten) {
    std::unique_ptr<PLLabel> label(PLLabel::pl_label());
    label->setText(QStringLiteral("<b>x</b>"));
    // The markup takes room as text instead of turning the x bold.
    EXPECT_GE(label->sizeHint().width(),
              QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("<b>x</b>")) - 2);
}

// The thresholds of 5 and 10 pixels allow for margins and the gap above the glyphs.
TEST(PLLabel, TextStartsAtTheTopLeftByDefault) {
    Scene scene(QSize(200, 60));
    scene.label->setText(QStringLiteral("Hi"));
    const QRect ink = inkBounds(scene.grab());
    ASSERT_FALSE(ink.isNull());
    EXPECT_LT(ink.left(), 5);
    EXPECT_LT(ink.top(), 10);
}

TEST(PLLabel, AlignmentPlacesTheText) {
    struct Case {
        Qt::Alignment alignment;
        int expectedCentreX;
    };
    // In a 200-pixel scene, "HH" centres near 10 when left-aligned, 100 when centred and 190 when
    // right-aligned. The 12-pixel tolerance absorbs differences in glyph width between fonts.
    for (const Case& c : {Case{Qt::AlignLeft, 10}, Case{Qt::AlignHCenter, 100}, Case{Qt::AlignRight, 190}}) {
        Scene scene(QSize(200, 40));
        scene.label->setText(QStringLiteral("HH"));
        scene.label->setAlignment(c.alignment | Qt::AlignTop);
        const QRect ink = inkBounds(scene.grab());
        ASSERT_FALSE(ink.isNull());
        EXPECT_NEAR(ink.center().x(), c.expectedCentreX, 12) << "alignment " << int(c.alignment);
    }
}

TEST(PLLabel, WordWrappingBreaksLongTextIntoLines) {
    const QString text = QStringLiteral("Welcome to leave a review for us, your praise moves us forward.");
    Scene scene(QSize(120, 200));
    scene.label->setText(text);
    const int oneLine = QFontMetrics(scene.label->font()).height();

    const QRect clipped = inkBounds(scene.grab());
    // In the default Clipping mode the long text stays on one line, so the ink is shorter than one
    // and a half lines.
    EXPECT_LT(clipped.height(), oneLine * 3 / 2);

    scene.label->setLineBreakMode(PLLabel::LineBreakMode::WordWrapping);
    EXPECT_TRUE(scene.label->wordWrap());
    // heightForWidth must reserve at least three line heights at 120 pixels. The ink check below
    // is looser because glyphs do not fill their line boxes.
    EXPECT_GE(scene.label->heightForWidth(120), oneLine * 3);
    const QRect wrapped = inkBounds(scene.grab());
    EXPECT_GE(wrapped.height(), oneLine * 2);
    EXPECT_LE(wrapped.right(), 120);
}

TEST(PLLabel, TruncatingModesElideWhereTheyShould) {
    const QString text = QStringLiteral("/home/user/Documents/Projects/Archive/final-report.pdf");
    struct Case {
        PLLabel::LineBreakMode mode;
        Qt::TextElideMode elide;
    };
    for (const Case& c : {Case{PLLabel::LineBreakMode::TruncatingHead, Qt::ElideLeft},
                          Case{PLLabel::LineBreakMode::TruncatingMiddle, Qt::ElideMiddle},
                          Case{PLLabel::LineBreakMode::TruncatingTail, Qt::ElideRight}}) {
        Scene scene(QSize(150, 30));
        scene.label->setText(text);
        scene.label->setLineBreakMode(c.mode);
        // The ellipsis assertion below proves that this text really needs eliding at 150 pixels,
        // so a case cannot pass by accident.
        const QString expected = QFontMetrics(scene.label->font()).elidedText(text, c.elide, 150);
        ASSERT_TRUE(expected.contains(QChar(0x2026)));

        Scene reference(QSize(150, 30));
        reference.label->setText(expected);
        // The reference label draws the pre-elided string in the default mode, so identical grabs
        // mean the label elides exactly as QFontMetrics does.
        EXPECT_EQ(scene.grab(), reference.grab()) << "elide mode " << int(c.elide);
        // Eliding changes only what is drawn; text() still returns the full string.
        EXPECT_EQ(scene.label->text(), text);
    }
}

TEST(PLLabel, TruncatingLabelShowsTextThatFitsWhole) {
    Scene scene(QSize(150, 30));
    scene.label->setText(QStringLiteral("short.pdf"));
    scene.label->setLineBreakMode(PLLabel::LineBreakMode::TruncatingMiddle);
    Scene reference(QSize(150, 30));
    reference.label->setText(QStringLiteral("short.pdf"));
    // Text that fits is drawn unchanged in a truncating mode.
    EXPECT_EQ(scene.grab(), reference.grab());
}

TEST(PLLabel, OnlyTruncatingLabelsMayShrinkBelowTheirText) {
    std::unique_ptr<PLLabel> label(PLLabel::pl_label());
    label->setText(QStringLiteral("A rather long file name.pdf"));
    const int textWidth = QFontMetrics(label->font()).horizontalAdvance(label->text());
    // Without truncation the minimum width covers the whole text. A truncating label may shrink
    // below a quarter of it.
    EXPECT_GE(label->minimumSizeHint().width(), textWidth);
    label->setLineBreakMode(PLLabel::LineBreakMode::TruncatingTail);
    EXPECT_LT(label->minimumSizeHint().width(), textWidth / 4);
}

TEST(PLLabel, TextCanBeSelectedWithTheMouse) {
    Scene scene(QSize(200, 30));
    scene.label->setText(QStringLiteral("Selectable text"));
    // The parent is shown so that the label handles mouse events as an on-screen widget would. The
    // drag from x=1 to x=150 spans the text.
    scene.parent->show();
    drag(scene.label, QPoint(1, 10), QPoint(150, 10));
    EXPECT_TRUE(scene.label->hasSelectedText());
}

TEST(PLLabel, SelectionCanBeTurnedOff) {
    Scene scene(QSize(200, 30));
    scene.label->setText(QStringLiteral("Fixed text"));
    scene.label->setSelectable(false);
    scene.parent->show();
    drag(scene.label, QPoint(1, 10), QPoint(150, 10));
    EXPECT_FALSE(scene.label->isSelectable());
    EXPECT_FALSE(scene.label->hasSelectedText());
}
