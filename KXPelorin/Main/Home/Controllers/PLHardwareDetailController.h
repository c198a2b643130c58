#pragma once

#include <QColor>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KXPelorin/Main/Base/PLBaseViewController.h"
#include "KXPelorin/Main/Home/Controllers/WaterFallFlowLayout.h"
#include "KXPelorin/Main/Home/Model/PLHardwareSpecificationModel.h"
#include "KXPelorin/Main/Home/Views/CollectionView.h"

class PLPrimaryButton;
class QVariantAnimation;

// The hardware detail page: the specification cards in two waterfall columns on a 780-point panel
// that slides in from the right over the dimmed window, with a button that saves them as text.
// The page is a child of the controller it covers from the moment it is opened; it builds its
// cards on a worker, appears when they arrive, and on closing takes itself out 0.5 s after the
// closing animations started. Main thread only.
class PLHardwareDetailController : public PLBaseViewController,
                                   public CollectionViewDataSource,
                                   public WaterFallLayoutDelegate {
    Q_OBJECT
public:
    static constexpr int panelWidth = 780;
    static const QString hardInfoCollectionViewItem;  // the item identifier
    using CardBuilder = std::function<std::vector<CardData>()>;

    // Opens a page over `host`'s view (the main window's root controller) and gives it, or gives
    // null while a page is already there (building its cards, shown or closing).
    static PLHardwareDetailController* open(PLViewController* host,
                                            CardBuilder builder = HardwareSpecification::availableSpecificationCards);
    static PLHardwareDetailController* openedIn(const PLViewController* host);

    explicit PLHardwareDetailController(QObject* parent = nullptr);
    ~PLHardwareDetailController() override;

    QWidget* hardInfoBgView() const { return hardInfoBgView_; }
    CollectionView* hardInfoView() const { return hardInfoView_; }
    QWidget* bottomBgView() const { return bottomBgView_; }
    PLPrimaryButton* saveBtn() const { return saveBtn_; }
    QWidget* closeBtn() const { return closeBtn_; }
    QWidget* leftView() const { return leftView_; }
    const std::vector<CardData>& dataItems() const { return dataItems_; }
    const std::vector<double>& collectionItemHeights() const { return collectionItemHeights_; }
    // The colour laid over the window now.
    QColor dimColor() const;

    // The cards in display order and their heights: 110 points and 22 per title and value pair.
    void handleData(std::vector<CardData> cards);
    void clickLeftView();
    void clickClose();
    // Asks where to save the report of the cards shown.
    void clickSave();
    void saveContentToFile(const std::string& text);
    // The report in the file "硬件信息.txt" of the folder; nothing in the program calls it.
    void writeHardInfo(const std::filesystem::path& folder);
    // "K: V" for each header, " a : b" lines for its pairs, an empty line after each card.
    static std::string handleHardInfoContent(const std::vector<CardData>& cards);

    int numberOfSections(CollectionView* view) override;
    int numberOfItemsInSection(CollectionView* view, int section) override;
    PLViewController* itemForRepresentedObjectAt(CollectionView* view, int item) override;
    double waterFlowLayout(WaterFallFlowLayout* layout, int item) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewWillAppear();

private:
    void present();
    void remove();
    void reportSaveFailure(const QString& reason);

    QPointer<PLViewController> host_;
    QPointer<QWidget> page_;
    QPointer<QWidget> hardInfoBgView_;
    QPointer<CollectionView> hardInfoView_;
    QPointer<QWidget> bottomBgView_;
    QPointer<PLPrimaryButton> saveBtn_;
    QPointer<QWidget> closeBtn_;
    QPointer<QWidget> leftView_;
    QPointer<QVariantAnimation> dimming_;
    QPointer<QVariantAnimation> sliding_;
    std::vector<CardData> dataItems_;
    std::vector<double> collectionItemHeights_;
    WaterFallFlowLayout layout_;
};
