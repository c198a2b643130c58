#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class PLDupFileModel;
class PLDupFileViewModel;
class PLFileObject;
class PLLabel;
class PLPrimaryButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The copy list's check box: only the picture of its state, drawn light on the dark rows.
class PLDupFileCheckButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PLDupFileCheckButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One copy of the shown group: check box, icon, name, path, size, date, reveal button. Follows
// the copy's isSelected wherever it is set.
class PLDupFilePreListCell : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFilePreListCell(QWidget* parent = nullptr);
    ~PLDupFilePreListCell() override;

    std::function<void(const std::shared_ptr<PLFileObject>&)> checkButtonClick;
    void setModel(std::shared_ptr<PLFileObject> model);
    const std::shared_ptr<PLFileObject>& model() const { return model_; }
    bool isChecked() const { return isChecked_; }
    void setIsChecked(bool checked);

    PLDupFileCheckButton* checkButton = nullptr;
    QLabel* thumbnailsView = nullptr;
    PLLabel* titleLabel = nullptr;
    PLLabel* pathLabel = nullptr;
    PLLabel* sizeLabel = nullptr;
    PLLabel* timeLabel = nullptr;
    QPushButton* finderButton = nullptr;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::shared_ptr<PLFileObject> model_;
    std::uint64_t checkedObservation_ = 0;
    bool isChecked_ = false;
};

// The question before the last unmarked copy of a file is marked.
class PLDupFileDeleteTipView : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileDeleteTipView(QWidget* parent = nullptr);
    std::function<void()> sureDeleteFile;
    std::function<void()> notDeleteFile;
    void setDesc(const QString& desc);

    QLabel* logoView = nullptr;
    PLLabel* titleLabel = nullptr;
    PLLabel* descLabel = nullptr;
    PLPrimaryButton* yesButton = nullptr;
    PLPrimaryButton* noButton = nullptr;
};

// The copies of the shown group, with the group's summary and its two select buttons.
class PLDupFileDetailListView : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileDetailListView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent = nullptr);

    std::function<void()> autoSelectAction;
    std::function<void()> cancelSelectAction;
    void setModel(std::shared_ptr<PLDupFileModel> model);
    const std::shared_ptr<PLDupFileModel>& model() const { return model_; }
    void setHeaderInfo();
    // As a click on that copy's check box.
    void setcheckedItem(PLDupFilePreListCell* cell, const std::shared_ptr<PLFileObject>& file);

    std::vector<PLDupFilePreListCell*> cells() const { return cells_; }
    PLLabel* descLabel = nullptr;
    PLPrimaryButton* autoButton = nullptr;
    PLPrimaryButton* cancelButton = nullptr;

private:
    std::shared_ptr<PLDupFileViewModel> viewModel_;
    std::shared_ptr<PLDupFileModel> model_;
    QVBoxLayout* rows_ = nullptr;
    std::vector<PLDupFilePreListCell*> cells_;
};
