/*
 * Installs a closure on the access manager that builds a new guide view each time it runs and
 * shows it through the dialog box.
 */
#include "KXPelorin/Main/Common/PLAuthorizedAlertPresenter.h"

#include <QRect>

#include "KXPelorin/Main/Common/View/PLAuthorizedAccessView.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Utils/Tools/PLAuthorizedAccessManager.h"

void installAuthorizedAlertPresenter() {
    PLAuthorizedAccessManager::setAuthorizedAlertPresenter([] {
        auto* view = new PLAuthorizedAccessView(QRect(0, 0, 720, 560));
        view->setCancelEvent([] { PLDialogBox::dismiss(); });
        PLDialogBox::show(view);
    });
}
