#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class PLAUModel;
class PLFileObject;
class PLLabel;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The header row of an application card: arrow, icon, name and size, 40 high. A click anywhere
// on it toggles the card's list like the arrow. Main thread.
class PLAUAppRow : public QWidget {
    Q_OBJECT
public:
    explicit PLAUAppRow(QWidget* parent = nullptr);

    const std::shared_ptr<PLAUModel>& model() const { return model_; }
    void setModel(std::shared_ptr<PLAUModel> model);
    bool isExpanded() const { return isExpanded_; }
    void setIsExpanded(bool expanded);
    std::function<void(bool)> expandEvent;
    void toggleSelected();

    QPushButton* checkButton = nullptr;
    QLabel* iconImageView = nullptr;
    PLLabel* tileLabel = nullptr;
    PLLabel* subTitleLabel = nullptr;

protected:
    virtual void setDataForContentView();
    void mousePressEvent(QMouseEvent* event) override;
    // Right of the size label.
    QHBoxLayout* trailing = nullptr;

private:
    std::shared_ptr<PLAUModel> model_;
    bool isExpanded_ = true;
};

// A file row of a card, 60 high and one step in: icon, name (with the bundle's version), folder and
// size. A click on it does nothing. Main thread.
class PLAUFileRow : public QWidget {
    Q_OBJECT
public:
    explicit PLAUFileRow(QWidget* parent = nullptr);

    const std::shared_ptr<PLFileObject>& model() const { return model_; }
    virtual void setModel(std::shared_ptr<PLFileObject> file);

    // "Name.app v.1.2" (the version smaller and dimmed) for a bundle; the last component else.
    static QString nameText(const PLFileObject& file);
    // Every component but the last, each after a "/".
    static QString folderText(const std::string& path);

    QLabel* iconImageView = nullptr;
    PLLabel* tileLabel = nullptr;
    PLLabel* subTitleLabel = nullptr;
    PLLabel* sizeLabel = nullptr;

protected:
    virtual void setDataForContentView();
    void mousePressEvent(QMouseEvent* event) override;
    // Between the name and the size.
    QHBoxLayout* middle = nullptr;
    // Right of the size.
    QHBoxLayout* trailing = nullptr;
    std::shared_ptr<PLFileObject> model_;
};

// A card of one application in a dialog's list: the header and, while open, a row per listed
// file. Its height is 76 collapsed and 76 + 60 per listed file open. Main thread.
class PLAUAppCard : public QWidget {
    Q_OBJECT
public:
    explicit PLAUAppCard(QWidget* parent = nullptr);

    const std::shared_ptr<PLAUModel>& model() const { return model_; }
    // Refills the card and opens it fully.
    void setModel(std::shared_ptr<PLAUModel> model);
    // 40 for the header, and 60 per file row while the list is open.
    int calculateExpandedRowsHeight() const;
    bool isOpen() const { return open_; }
    PLAUAppRow* header() const { return header_; }
    const std::vector<PLAUFileRow*>& fileRows() const { return fileRows_; }

protected:
    // The files under the header, afresh from the model.
    virtual std::vector<std::shared_ptr<PLFileObject>> listedFiles() const = 0;
    virtual bool isExpandable() const = 0;
    virtual PLAUAppRow* makeHeader() = 0;
    virtual PLAUFileRow* makeFileRow() = 0;

private:
    void setDataForContentView();
    void setOpen(bool open);
    void fitHeight();

    std::shared_ptr<PLAUModel> model_;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    PLAUAppRow* header_ = nullptr;
    std::vector<PLAUFileRow*> fileRows_;
    bool open_ = false;
};
