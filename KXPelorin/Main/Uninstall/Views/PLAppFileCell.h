#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class PLFileObject;
class PLLabel;
class QEnterEvent;
class QEvent;
class QLabel;
class QMouseEvent;
class QPushButton;
class QResizeEvent;
class RoundedPanel;

// One file of the application detail: check box, icon, name (the bundle with its version), the
// folder holding it, its size, and a reveal button while the pointer is over the row. A click
// anywhere flips the file's selection. Main thread only.
class PLAppFileCell : public QWidget {
    Q_OBJECT
public:
    explicit PLAppFileCell(QWidget* parent = nullptr);
    ~PLAppFileCell() override;

    const std::shared_ptr<PLFileObject>& model() const { return model_; }
    // Every assignment of a file rebinds the row; null leaves it as it is.
    void setModel(std::shared_ptr<PLFileObject> model);

    void toggleSelected();
    void toggleToFinder();

    bool selected() const { return selected_; }
    bool isHovered() const { return isHovered_; }

    // The name a path shows: its last component without a trailing ".app".
    static QString nameOf(const std::string& path);
    // The folder a path shows: its non-empty components but the last, each after a "/".
    static QString folderOf(const std::string& path);

    QPushButton* checkButton = nullptr;
    QPushButton* finderButton = nullptr;
    QLabel* iconImageView = nullptr;
    PLLabel* tileLabel = nullptr;
    PLLabel* subTitleLabel = nullptr;
    PLLabel* sizeLabel = nullptr;
    RoundedPanel* backgroundView = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void setDataForContentView();
    void setSelectedImage(bool on);
    void setIsHovered(bool hovered);
    void cancelObserve();
    void layoutContent();

    std::shared_ptr<PLFileObject> model_;
    std::uint64_t selectedObservation_ = 0;
    bool selected_ = false;
    bool isHovered_ = false;
};
