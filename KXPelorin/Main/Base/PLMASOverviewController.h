#pragma once

#include "KXPelorin/Main/Base/PLBaseViewController.h"

// The store edition's overview page, kept as an empty page; nothing opens it.
class PLMASOverviewController : public PLBaseViewController {
    Q_OBJECT
public:
    using PLBaseViewController::PLBaseViewController;

protected:
    void viewDidLoad() override;
};
