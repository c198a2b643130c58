#include "KXPelorin/Main/Uninstall/Views/PLAUContentView.h"

namespace {
std::shared_ptr<PLAUViewModel>& holder() {
    static std::shared_ptr<PLAUViewModel> model;
    return model;
}
}  // namespace

PLAUContentView::PLAUContentView(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {}

PLAUContentView::~PLAUContentView() = default;

std::shared_ptr<PLAUViewModel> PLAUContentView::viewModel() {
    auto& model = holder();
    if (!model) model = PLAUViewModel::shared();
    return model;
}

void PLAUContentView::setViewModel(std::shared_ptr<PLAUViewModel> model) { holder() = std::move(model); }

void PLAUContentView::setApps(std::optional<PLAUViewModel::AppList> apps) { apps_ = std::move(apps); }

void PLAUContentView::reset(bool) {}
