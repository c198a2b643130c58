#pragma once

#include "KXPelorin/Main/Common/PLViewController.h"

class QLabel;

// The base of the main window's pages and of the first-run page. Pages build their view in code.
class PLBaseViewController : public PLViewController {
    Q_OBJECT
public:
    explicit PLBaseViewController(QObject* parent = nullptr);

    // The application's palette is a dark one.
    static bool isDarkMode();
    void setTitleColorForTextField(QLabel* textField) const;
};
