// The yardstick: a bare window with a clock, and besides it a label in each of the program's two
// design fonts, substituted as the program substitutes them, so that the font machinery starts
// as it does in the program.
#include "ReferenceWindow.h"

#include <QApplication>
#include <QFont>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
    ReferenceWindow window;
    QLabel sans(QStringLiteral("nur Visual (Infobox)"), &window);
    sans.setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    sans.setGeometry(16, 64, 200, 20);
    QLabel mono(QStringLiteral("00:00:00"), &window);
    mono.setFont(QFont(QStringLiteral("Courier New"), 20, QFont::Bold));
    mono.setGeometry(16, 96, 200, 32);
    window.show();
    return QApplication::exec();
}
