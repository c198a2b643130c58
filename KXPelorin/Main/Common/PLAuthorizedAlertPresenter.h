#pragma once

// Lets the full-disk-access gate show its guide: the guide at 720 × 560 in the dialog box, its
// close button dismissing the dialog. The shell calls it once at start-up.
void installAuthorizedAlertPresenter();
