#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class PLFileObject;
class PLPrimaryButton;
class QListWidget;

// Lists the copies about to be moved, with Cancel and Confirm. 720 x 560.
class PLDupFileConfirmView : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileConfirmView(QWidget* parent = nullptr);

    std::function<void()> sureAction;
    std::function<void()> cancelAction;
    void setSelectedFiles(const std::vector<std::shared_ptr<PLFileObject>>& files);

    QListWidget* listView = nullptr;
    PLPrimaryButton* cancelButton = nullptr;
    PLPrimaryButton* sureButton = nullptr;
};
