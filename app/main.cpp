#include "app/main_window.h"
#include "app/settings.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    mv::settings::registerKey();
    QGuiApplication::setDesktopFileName(QStringLiteral("marvolen"));
    mv::MainWindow window;
    // Closed during a calculation (after the save prompts): the program ends without waiting for the
    // worker to reach its next level, which in a large pass can take many seconds; nothing is left
    // to write.
    QObject::connect(&window, &mv::MainWindow::closedWhileCalculating, [] { std::quick_exit(0); });
    QApplication::setWindowIcon(window.windowIcon());
    // Maximized by the window manager; the screen's size where there is none (a bare X server).
    if (const QScreen* screen = window.screen()) window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    return app.exec();
}
