#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

class PLFileObject;
class QListView;
class QPainter;

// What the page's drawn lists share: the list's look and the pieces of a row.
namespace dupfile {

// The roles of a row's size and date texts, beside the models' file role (Qt::UserRole + 1).
constexpr int kSizeTextRole = Qt::UserRole + 2;
constexpr int kDateTextRole = Qt::UserRole + 3;

// A list's size and date texts, made once per row: the date's pattern is a table lookup on disk
// and a local time reads the zone, too slow to repeat for every row a scroll paints. A language
// change builds the page anew, and with it this cache.
class RowTexts {
public:
    void reset(std::size_t rows);
    const QString& size(std::size_t row, const PLFileObject& file);
    const QString& date(std::size_t row, const PLFileObject& file);

private:
    std::vector<std::optional<QString>> sizes_;
    std::vector<std::optional<QString>> dates_;
    std::optional<QString> pattern_;
};

// No selection, no frame, rows of one height, hover tracked, a vertical overlay scroller only,
// and the page's background showing through.
void setUpRowList(QListView* list);
// One line of text in `rect`, shortened in the middle when it does not fit.
void drawRowText(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, const QColor& colour,
                 Qt::Alignment alignment);
// The reveal button's picture, 20 by 20.
QPixmap finderPicture();

}  // namespace dupfile
