#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// A controller that owns its root widget, made on first use of view().
class PLViewController : public QObject {
    Q_OBJECT
public:
    explicit PLViewController(QObject* parent = nullptr);
    ~PLViewController() override;

    QWidget* view();
    // Takes the widget over as the root view; the former root view goes.
    void setView(QWidget* view);
    bool isViewLoaded() const { return !view_.isNull(); }

protected:
    virtual QWidget* loadView();
    virtual void viewDidLoad() {}

private:
    QPointer<QWidget> view_;
};
