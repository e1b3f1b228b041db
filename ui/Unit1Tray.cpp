// The main window's tray icon and menu, and how the program ends.
#include "Error.h"
#include "ErrorBox.h"
#include "MessageBoxes.h"
#include "Unit1.h"
#include "XpmPicture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

// clang-format off: the form comes last (see Unit1Form.h)
#include "Unit1Form.h"
// clang-format on

using platform::guarded;

namespace {

QAction* addItem(QMenu* menu, const char* name, const QString& caption)
{
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

// A tray image, drawn at 16 x 16 and, for screens scaled by two, at 32 x 32.
QIcon trayImage(const QString& name)
{
    QIcon image(platform::xpmPicture(QStringLiteral(":/%1.xpm").arg(name)));
    image.addPixmap(platform::xpmPicture(QStringLiteral(":/%1-32.xpm").arg(name)));
    return image;
}

void addSeparator(QMenu* menu, const char* name)
{
    menu->addSeparator()->setObjectName(QString::fromLatin1(name));
}

} // namespace

void TTea::buildTray(const std::function<bool()>& trayAvailable)
{
    const bool available =
        trayAvailable ? trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    if (!available)
        throw platform::Error(QStringLiteral("Cannot Create System Shell Notification Icon"));

    ImageList1 = {trayImage(QStringLiteral("cup-red")), trayImage(QStringLiteral("cup-green"))};

    PM = new QMenu(this);
    PM->setObjectName(QStringLiteral("PM"));
    Options1 = addItem(PM, "Options1", QStringLiteral("Options"));
    addSeparator(PM, "N2");
    NM1 = addItem(PM, "NM1", QStringLiteral("1 Min"));
    NM2 = addItem(PM, "NM2", QStringLiteral("3 Min (Ei)"));
    NM3 = addItem(PM, "NM3", QStringLiteral("5 Min ()"));
    NM4 = addItem(PM, "NM4", QStringLiteral("8 Min (Reis)"));
    NM5 = addItem(PM, "NM5", QStringLiteral("15 Min"));
    addSeparator(PM, "N3");
    NMS = addItem(PM, "NMS", QStringLiteral("Start"));
    addSeparator(PM, "N1");
    Beenden1 = addItem(PM, "Beenden1", QStringLiteral("Beenden"));
    for (QAction* preset : {NM1, NM2, NM3, NM4, NM5})
        preset->setCheckable(true);
    NM1->setChecked(true);

    connect(Options1, &QAction::triggered, this, &TTea::Options1Click);
    connect(NM1, &QAction::triggered, this, &TTea::NM1Click);
    connect(NM2, &QAction::triggered, this, &TTea::NM2Click);
    connect(NM3, &QAction::triggered, this, &TTea::NM3Click);
    connect(NM4, &QAction::triggered, this, &TTea::NM4Click);
    connect(NM5, &QAction::triggered, this, &TTea::NM5Click);
    connect(NMS, &QAction::triggered, this, &TTea::STBClick);
    connect(Beenden1, &QAction::triggered, this, &TTea::Beenden1Click);

    // The menu opens on the right button; no click shows the window.
    TI = new QSystemTrayIcon(ImageList1[0], this);
    TI->setObjectName(QStringLiteral("TI"));
    TI->setContextMenu(PM);
    TI->show();
}

void TTea::showRunningInTray(bool running)
{
    NMS->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
    TI->setIcon(ImageList1[running ? 1 : 0]);
}

void TTea::Beenden1Click()
{
    guarded([this] {
        const auto answer = platform::ask(
            QStringLiteral("\nMöchten Sie wirklich Steepora 1.0 beenden?"),
            QStringLiteral("Beenden?"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes)
            quitProgram();
    });
}

void TTea::quitProgram()
{
    Quitting = true;
    // Ends every loop at once, nested ones included. quit() would first ask each window to
    // close, and the notice, which only hides, would call the end off.
    QApplication::exit(0);
}
