#include <QApplication>
#include <QFont>

#include <memory>

namespace kxptest {

std::shared_ptr<void> createApplication(int& argc, char** argv) {
    auto app = std::make_shared<QApplication>(argc, argv);
    // A fixed font keeps text geometry the same on every machine.
    QApplication::setFont(QFont("WenQuanYi Micro Hei", 13));
    return app;
}

}  // namespace kxptest
