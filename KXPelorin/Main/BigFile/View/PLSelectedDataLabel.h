#pragma once

#include <QWidget>

#include <cstdint>

class PLLabel;

// The selection summary of the result page: the count of ticked files and their total size,
// each with its captions. Main thread.
class PLSelectedDataLabel : public QWidget {
    Q_OBJECT
public:
    explicit PLSelectedDataLabel(QWidget* parent = nullptr);

    std::uint64_t selectedSize() const { return selectedSize_; }
    void setSelectedSize(std::uint64_t size);
    std::uint64_t selectedCount() const { return selectedCount_; }
    void setSelectedCount(std::uint64_t count);

    PLLabel* countLabel() const { return countLabel_; }
    PLLabel* sizeLabel() const { return sizeLabel_; }
    PLLabel* unitLabel() const { return unitLabel_; }
    // The width its content needs.
    int contentWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    std::uint64_t selectedSize_ = 0;
    std::uint64_t selectedCount_ = 0;
    PLLabel* countLabel_;
    PLLabel* unit1label_;
    PLLabel* tip1Label_;
    QWidget* line_;
    PLLabel* unitLabel_;
    PLLabel* sizeLabel_;
    PLLabel* tipLabel_;
};
