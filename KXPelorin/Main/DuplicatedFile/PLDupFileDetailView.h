#pragma once

#include <QImage>
#include <QSplitter>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class PLDupFileDetailListView;
class PLDupFileModel;
class PLDupFileViewModel;
class PLLabel;
class Preview;
class QLabel;
class QPlainTextEdit;

// The upper pane: what the group's file looks like (icon, name and size).
class PLDupFileDetailPreview : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileDetailPreview(QWidget* parent = nullptr);
    void setModel(std::shared_ptr<PLDupFileModel> model);
    const std::shared_ptr<PLDupFileModel>& model() const { return model_; }

    ~PLDupFileDetailPreview() override;

    QLabel* iconView = nullptr;
    PLLabel* nameLabel = nullptr;
    PLLabel* sizeLabel = nullptr;
    QLabel* imageView = nullptr;
    QPlainTextEdit* textView = nullptr;
    // The file's own look arrived (picture, page or text); else icon, name and size show.
    bool showsContent() const { return showsContent_; }

private:
    void showFallback();
    std::shared_ptr<PLDupFileModel> model_;
    std::unique_ptr<Preview> preview_;
    bool showsContent_ = false;
};

// Preview above the copy list; the divider stays between 37 % and 65 % of the height.
class PLDupFileDetailSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit PLDupFileDetailSplitView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent = nullptr);
    void setModel(std::shared_ptr<PLDupFileModel> model);
    const std::shared_ptr<PLDupFileModel>& model() const { return model_; }
    // The divider's position from the top, as dragged to `position`.
    void dragDivider(int position);
    int dividerPosition() const;
    // The grip drawn on the divider; an empty image when the application ships none.
    const QImage& dragImage();

    PLDupFileDetailPreview* preDetailView = nullptr;
    PLDupFileDetailListView* preListView = nullptr;

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void clamp();
    std::shared_ptr<PLDupFileViewModel> viewModel_;
    std::shared_ptr<PLDupFileModel> model_;
    std::optional<QImage> dragImage_;
};

// The right-hand pane: the shown group, or the empty state.
class PLDupFileDetailView : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileDetailView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent = nullptr);
    void setDupFiles(const std::optional<std::vector<std::shared_ptr<PLDupFileModel>>>& groups);
    void setModel(std::shared_ptr<PLDupFileModel> model);
    void showEmptyView(bool isShow);

    PLDupFileDetailSplitView* splitView = nullptr;
    QWidget* emptyView = nullptr;
};
