#pragma once

#include <QScrollArea>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PLAUAppCard;
class PLAUModel;
class QVBoxLayout;

// The scrolling column of application cards in the confirm and remove-exception dialogs: one card
// per application, as tall as its list. Main thread.
class PLAUCardList : public QScrollArea {
    Q_OBJECT
public:
    using AppList = std::vector<std::shared_ptr<PLAUModel>>;
    explicit PLAUCardList(std::function<PLAUAppCard*()> makeCard, QWidget* parent = nullptr);

    // Rebuilds the cards; none for an absent list.
    void reload(const std::optional<AppList>& apps);
    int numberOfRows() const { return static_cast<int>(cards_.size()); }
    PLAUAppCard* card(int row) const { return cards_.at(static_cast<std::size_t>(row)); }

private:
    std::function<PLAUAppCard*()> makeCard_;
    QVBoxLayout* column_ = nullptr;
    std::vector<PLAUAppCard*> cards_;
};
