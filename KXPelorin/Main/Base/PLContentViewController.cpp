/*
 * Builds the module view and keeps its selection in step. A fixed list of five module rows is
 * shared by the list controller and the page host. A splitter holds the list at a fixed width
 * beside the page area. The list controller is made lazily and wired to the page host. On load,
 * the page of the last module is shown unless it is the overview. showModuleFor moves the single
 * selected flag, refreshes a loaded list and hands the row to the page host.
 */
#include "PLContentViewController.h"

#include <QString>

#include <algorithm>

#include "PLLib/Extension/StringExtension.h"
#include "PLModuleContentController.h"
#include "PLModuleInfo.h"
#include "PLModuleListController.h"

namespace {

// The name is localized once, here; the image base gets the suffixes "_on" and "_off", for example
// "icon_entry_cleaner_on" and "icon_entry_cleaner_off".
std::shared_ptr<PLModuleInfo> row(PLModule key, int index, const char* nameKey, bool selected, const char* image) {
    const QString base = QString::fromLatin1(image);
    return std::make_shared<PLModuleInfo>(key, index, QString::fromStdString(StringExtension::localized(nameKey)),
                                          selected, base + "_on", base + "_off");
}

}  // namespace

PLContentSplitView::PLContentSplitView(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setHandleWidth(0);
    setChildrenCollapsible(false);
}

PLContentViewController::PLContentViewController(QObject* parent)
    : PLViewController(parent),
      modules_{
          row(PLModule::overview, 0, "module.overview", true, "icon_entry_overview"),
          row(PLModule::cleaner, 1, "module.clean", false, "icon_entry_cleaner"),
          row(PLModule::uninstall, 2, "module.uninstall", false, "icon_entry_uninstall"),
          row(PLModule::bigfile, 3, "module.bigfile", false, "icon_entry_bigfile"),
          row(PLModule::duplicatedfile, 4, "module.dupfile", false, "icon_entry_duplicatedfile"),
      },
      moduleContentCtrl_(std::make_unique<PLModuleContentController>()) {}

PLContentViewController::~PLContentViewController() {
    // The list refers to the page host weakly; it goes first.
    moduleListCtrl_.reset();
    moduleContentCtrl_.reset();
}

PLModuleListController* PLContentViewController::moduleListCtrl() {
    if (!moduleListCtrl_) {
        // Made on first request and pointed at the page host, which already exists from
        // construction.
        moduleListCtrl_ = std::make_unique<PLModuleListController>(modules_);
        moduleListCtrl_->setContentController(moduleContentCtrl_.get());
    }
    return moduleListCtrl_.get();
}

QWidget* PLContentViewController::loadView() { return new PLContentSplitView; }

void PLContentViewController::viewDidLoad() {
    setupUI();
    const PLModule last = PLModuleContentController::moduleKey();
    // The overview row is selected at construction, so only another stored module needs a switch.
    if (last != PLModule::overview) showModuleFor(last);
}

void PLContentViewController::setupUI() {
    auto* split = static_cast<PLContentSplitView*>(view());
    QWidget* list = moduleListCtrl()->view();
    // Equal minimum and maximum pin the list at 220 pixels. With stretch factor 0 on the list, all
    // extra width goes to the content, which stays at least 932 wide.
    list->setMinimumWidth(listThickness);
    list->setMaximumWidth(listThickness);
    split->addWidget(list);
    QWidget* content = moduleContentCtrl_->view();
    content->setMinimumWidth(contentMinimumThickness);
    split->addWidget(content);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setCollapsible(0, false);
    split->setCollapsible(1, false);
}

void PLContentViewController::showModuleFor(PLModule key) {
    auto target = std::find_if(modules_.begin(), modules_.end(), [key](const auto& m) { return m->key == key; });
    if (target == modules_.end()) return;
    auto selected = std::find_if(modules_.begin(), modules_.end(), [](const auto& m) { return m->selected; });
    // Clearing the old flag first keeps at most one row selected; choosing the row that is already
    // selected clears and sets the same flag.
    if (selected != modules_.end()) (*selected)->selected = false;
    (*target)->selected = true;
    // A list whose view is not loaded yet is not reloaded; the page host gets the row in either
    // case.
    if (moduleListCtrl_ && moduleListCtrl_->isViewLoaded()) moduleListCtrl_->reloadData();
    moduleContentCtrl_->setModule(*target);
}
