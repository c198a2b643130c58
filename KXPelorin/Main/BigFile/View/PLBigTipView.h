#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class PLAutoLinearProgressBar;
class PLLabel;
class QPushButton;

// The centred placeholder of the large-file page: the user's image, a title line and, by type,
// nothing, a "Show all files" button or a progress bar. Main thread.
class PLBigTipView : public QWidget {
    Q_OBJECT
public:
    enum class TipViewType { iconWithTitle = 0, iconTitleWithButton = 1, iconTitleWithProgress = 2 };

    explicit PLBigTipView(QWidget* parent = nullptr);
    explicit PLBigTipView(TipViewType type, QWidget* parent = nullptr);

    std::function<void()> didBtnClicked;

    TipViewType tipType() const { return tipType_; }
    void setTipType(TipViewType type);
    int imageViewYOffset() const { return imageViewYOffset_; }
    void setImageViewYOffset(int offset);
    QWidget* imageView() const { return imageView_; }
    void setImageView(QWidget* view);

    PLLabel* title() const { return title_; }
    QPushButton* button();
    PLAutoLinearProgressBar* progressBar();
    // How many times the layout was rebuilt.
    int layoutCount() const { return layoutCount_; }

    static int offsetFor(TipViewType type);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void layoutUI();
    void place();
    void btnClicked();

    TipViewType tipType_ = TipViewType::iconWithTitle;
    int imageViewYOffset_ = -17;
    QPointer<QWidget> imageView_;
    PLLabel* title_ = nullptr;
    QPushButton* button_ = nullptr;
    PLAutoLinearProgressBar* progressBar_ = nullptr;
    int layoutCount_ = 0;
};
