// The memory anchor of LibraryLaunchBench: a plain Qt window of the home window's size, and nothing else
// (only Qt Widgets is linked).

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1000, 700);
    window.show();
    return app.exec();
}
