// The floor the desktop program's start and memory are measured against: a
// bare Qt Widgets window and a tray icon drawn from the program's own SVG
// icon, through the same Qt modules, and nothing else. tools/measure_desktop.sh
// runs it beside the program.
#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Q_INIT_RESOURCE(qt_floor);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Nivlor floor"));
    window.resize(400, 300);
    QSystemTrayIcon trayIcon(QIcon(QStringLiteral(":/icons/102.svg")));
    trayIcon.show();
    window.show();
    return QApplication::exec();
}
