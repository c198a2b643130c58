#pragma once

#include <QWidget>

#include <cstdint>
#include <string>

#include "Platform/Value.h"

class PLPrimaryButton;
class QLabel;
class QPushButton;

// After a finished clean: a small panel at the main window's lower right asking whether the user
// is satisfied. The cloud configuration's feedback entry decides whether and how often it shows
// and what its left button says; two user-defaults values remember the answer. Main thread.
class PLSatisfactionView : public QWidget {
    Q_OBJECT
public:
    explicit PLSatisfactionView(const QRect& frame, QWidget* parent = nullptr);

    // Asks for the main configuration and, once it is answered, may show the prompt.
    static void show();
    // The main-queue half of show(): decides from the configuration in memory and the stored state.
    static void showIfDue();
    static void clearCache();

    bool isEnableShow() const { return isEnableShow_; }
    void setIsEnableShow(bool enable) { isEnableShow_ = enable; }
    const std::string& leftBtnDesc() const { return leftBtnDesc_; }
    void setLeftBtnDesc(std::string desc) { leftBtnDesc_ = std::move(desc); }
    std::int64_t leftBtnType() const { return leftBtnType_; }
    void setLeftBtnType(std::int64_t type) { leftBtnType_ = type; }
    std::int64_t popInterval() const { return popInterval_; }
    void setPopInterval(std::int64_t minutes) { popInterval_ = minutes; }
    PLPrimaryButton* ridiculeButton();

    void updateUI();
    void closeClick();
    void close();
    void ridiculeClick();
    void gotoFeedback();
    void showEvaluateClick();
    void cacheGoToAppStoreSatus();
    void cacheEvalueted();
    static bool compareTimeOfSize(platform::Date startDate, platform::Date endDate);

    QPushButton* closeButton() const { return closeButton_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* subtitleLabel() const { return subtitleLabel_; }
    PLPrimaryButton* rightButton() const { return rightButton_; }

private:
    void setupUI();
    bool leadsToFeedback() const;

    std::string leftDefaultDes_;
    std::string leftDes_;
    std::string rightDefaultDes_;
    bool isEnableShow_ = false;
    std::string leftBtnDesc_;
    std::int64_t leftBtnType_ = 0;
    std::int64_t popInterval_ = 10080;
    PLPrimaryButton* ridiculeButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* subtitleLabel_ = nullptr;
    PLPrimaryButton* rightButton_ = nullptr;
};
