#include "ReferenceWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ReferenceWindow window;
    window.show();
    return QApplication::exec();
}
