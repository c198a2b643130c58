#pragma once

#include <QIcon>
#include <QPushButton>

// The check box of the shell's dialogs: a flat button showing "icon_common_checkbox_on" or
// "icon_common_checkbox_off". It shows what its owner sets; a click only emits clicked, and the
// owner decides what it means. Main thread.
class CheckBox : public QPushButton {
public:
    explicit CheckBox(QWidget* parent = nullptr);

    static const char* imageName(bool on);
    static QIcon iconFor(bool on);

    bool isOn() const { return on_; }
    void setOn(bool on);

private:
    bool on_ = false;
};
