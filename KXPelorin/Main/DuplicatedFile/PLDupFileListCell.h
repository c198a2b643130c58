#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class PLDupFileModel;
class PLLabel;
class QLabel;

// The selection tag of a group row: "selected | copies", or the number of copies alone.
class PLDupFileCellTagView : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileCellTagView(QWidget* parent = nullptr);
    // (selected, copies); nothing: the tag shows nothing.
    void setTagValue(std::optional<std::pair<int, int>> value);

    QWidget* view1 = nullptr;
    PLLabel* leftLabel = nullptr;
    QWidget* line = nullptr;
    PLLabel* rightLabel = nullptr;
    QWidget* view2 = nullptr;
    PLLabel* valueLabel = nullptr;

    static QString countText(int count);
};

// One group of the list: icon, name, size of one copy, the selection tag. The list paints its
// rows through one such widget.
class PLDupFileListCell : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileListCell(QWidget* parent = nullptr);

    void setModel(std::shared_ptr<PLDupFileModel> model);
    void setDataForContentView();
    void setIsHlight(bool value);
    void setIsHovered(bool value);
    bool isHlight() const { return isHlight_; }
    // Brings every layout of the cell up to date before it is rendered without being shown: the
    // innermost first, so each outer one reads its children's new sizes (a never-shown widget's
    // layouts are not laid out by events, and a restyle can leave an outer one a render behind).
    void layOutForRender();

    QWidget* backgroundView = nullptr;
    QLabel* iconImageView = nullptr;
    PLLabel* tileLabel = nullptr;
    PLLabel* sizeLabel = nullptr;
    PLDupFileCellTagView* selectTagView = nullptr;

private:
    void tint();
    std::shared_ptr<PLDupFileModel> model_;
    bool isHlight_ = false;
    bool isHovered_ = false;
    QString tint_;
};
