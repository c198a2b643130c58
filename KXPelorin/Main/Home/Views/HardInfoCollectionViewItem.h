#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KXPelorin/Main/Common/PLViewController.h"
#include "PLLib/Appearance/PLLabel.h"

// The dim title of a card row.
class HardInfoNameLab : public PLLabel {
    Q_OBJECT
public:
    explicit HardInfoNameLab(QWidget* parent = nullptr);

private:
    void setupUI();
};

// The bright value of a card row.
class HardInfoValueLab : public PLLabel {
    Q_OBJECT
public:
    explicit HardInfoValueLab(QWidget* parent = nullptr);

private:
    void setupUI();
};

// One card of the hardware detail page: logo, header title and value, then a row per title and
// value pair, 22 points apart below the logo. A value longer than the card ends in an ellipsis at
// the card's inner edge and carries the whole text as its tooltip. Main thread only.
class HardInfoCollectionViewItem : public PLViewController {
    Q_OBJECT
public:
    explicit HardInfoCollectionViewItem(QObject* parent = nullptr);

    // The card data list (logo identifier, header title, header value, then pairs). Assigning
    // one lays the whole card out again; nothing leaves the card as it is.
    const std::optional<std::vector<std::string>>& dataItems() const { return dataItems_; }
    void setDataItems(const std::optional<std::vector<std::string>>& items);

    // The width of the text in the system font of that size, not rounded.
    double calcTextWidth(const QString& text, double fontSize) const;

    QLabel* hardLogo();
    HardInfoNameLab* hardInfoTitle();
    HardInfoValueLab* hardInfoTitleDetail();
    QWidget* hardInfoDetailView();
    // The row labels of the card now shown, titles and values in turn.
    const std::vector<QPointer<PLLabel>>& rowLabels() const { return rows_; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    // Each value label narrowed to the card (and its tooltip set when that cuts its text).
    void fitValues();

    std::optional<std::vector<std::string>> dataItems_;
    // The value labels with the width each takes by itself.
    std::vector<std::pair<QPointer<PLLabel>, int>> values_;
    QPointer<QLabel> hardLogo_;
    QPointer<HardInfoNameLab> hardInfoTitle_;
    QPointer<HardInfoValueLab> hardInfoTitleDetail_;
    QPointer<QWidget> hardInfoDetailView_;
    std::vector<QPointer<PLLabel>> rows_;
};
