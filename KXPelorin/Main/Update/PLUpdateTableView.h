#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

// The release-note table of the update dialog: rows stacked from the top, each as tall as its
// cell asks for its width, 4 points apart. Cells come from the data source and are reused by
// their object name. Main thread.
class PLUpdateTableView : public QWidget {
    Q_OBJECT
public:
    using NumberOfRows = std::function<int()>;
    using ViewForRow = std::function<QWidget*(int row)>;

    static constexpr int kRowSpacing = 4;

    explicit PLUpdateTableView(QWidget* parent = nullptr);

    void setDataSource(NumberOfRows numberOfRows, ViewForRow viewForRow);
    void reloadData();
    // A cell of that kind that is not in use, or null.
    QWidget* makeViewWithIdentifier(const QString& identifier);

    int numberOfRows() const { return static_cast<int>(rows_.size()); }
    QWidget* viewAtRow(int row) const;
    // Places the rows for `width` and takes the height they need.
    void layoutRows(int width);

private:
    NumberOfRows numberOfRows_;
    ViewForRow viewForRow_;
    std::vector<QWidget*> rows_;
    std::multimap<QString, QWidget*> reusable_;
};
