/*
 * Runs only the base controller's load step; the page adds nothing of its own.
 */
#include "PLMASOverviewController.h"

void PLMASOverviewController::viewDidLoad() { PLBaseViewController::viewDidLoad(); }
