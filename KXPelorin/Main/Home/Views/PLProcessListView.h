#pragma once

#include <QAbstractAnimation>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "KXPelorin/Main/Common/View/PLOpcityGradientView.h"
#include "KXPelorin/Main/Home/Views/PLSoftItemCellView.h"

// The short process list of a card: one row per entry, rebuilt on every reload.
class PLProcessTableView : public QWidget {
    Q_OBJECT
public:
    static constexpr int slideMilliseconds = 250;

    PLProcessTableView(unsigned cellType, int rowHeight, QWidget* parent = nullptr);

    int rowHeight() const { return rowHeight_; }
    const std::vector<PLSoftItemCellView*>& rows() const { return rows_; }
    // Builds a row for each model; `configure` gives each its handlers.
    void reload(const std::vector<PLSoftItemCellView::Model>& models,
                const std::function<void(PLSoftItemCellView*)>& configure);
    // Takes the row out at once; its view slides up out of sight and the rows below move up.
    void removeRow(int row);
    // The running slide of a removal, if any.
    QAbstractAnimation* removalAnimation() const { return removal_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeRows();
    void finishRemoval();

    unsigned cellType_;
    int rowHeight_;
    std::vector<PLSoftItemCellView*> rows_;
    QPointer<QAbstractAnimation> removal_;
};

// A card with the five processes that use the most of one resource, leaving this program out.
// While the pointer rests on a row the list stands still.
class PLProcessListCard : public PLOpcityGradientView {
    Q_OBJECT
public:
    using Model = PLSoftItemCellView::Model;
    static constexpr std::size_t listLength = 5;

    PLProcessTableView* tableView() const { return tableView_; }
    const std::vector<Model>& dataArray() const { return dataArray_; }
    bool updatesProcesses() const { return updateProcesses_; }

    // Takes the top five anew unless the list is frozen.
    void updateProcess(const QString& object);
    void reloadData();

protected:
    PLProcessListCard(unsigned cellType, int rowHeight, QWidget* parent);
    // True when the first goes before the second.
    virtual bool ranksBefore(const Model& a, const Model& b) const = 0;
    // Which processes may be listed: every one but this program's own by default.
    virtual bool listsProcess(const Model& model) const;
    virtual void configureRow(PLSoftItemCellView* row);

    std::vector<Model> dataArray_;
    bool updateProcesses_ = true;
    PLProcessTableView* tableView_ = nullptr;
};
