/*
 * Puts the program's icon in the notification area, with a menu whose clicks leave as signals. The
 * constructor builds the images, then the menu and its connections, and shows the icon last, when
 * everything it can trigger is in place. State comes back through showRunning and checkPreset,
 * which change only what is displayed and emit none of the class's own signals.
 */
#include "TrayPresence.h"

#include "Error.h"
#include "NotificationArea.h"
#include "PlainCheckMarkStyle.h"
#include "Presets.h"
#include "XpmPicture.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSystemTrayIcon>

namespace ui {

namespace {

QAction* addItem(QMenu* menu, const char* name, const QString& caption)
{
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

void addSeparator(QMenu* menu, const char* name)
{
    menu->addSeparator()->setObjectName(QString::fromLatin1(name));
}

// A tray image, drawn at 16 x 16 and, for screens scaled by two, at 32 x 32.
QIcon trayImage(const QString& name)
{
    QIcon image(platform::xpmPicture(QStringLiteral(":/%1.xpm").arg(name)));
    image.addPixmap(platform::xpmPicture(QStringLiteral(":/%1-32.xpm").arg(name)));
    return image;
}

} // namespace

TrayPresence::TrayPresence(const std::function<bool()>& trayAvailable, QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("TrayPresence"));
    const bool available = trayAvailable ? trayAvailable() : platform::notificationAreaAvailable();
    // Thrown before the menu or icon is made, so a failed construction leaves nothing behind in
    // the tray.
    if (!available)
        throw platform::Error(QStringLiteral("Cannot Create System Shell Notification Icon"));

    ImageList1 = {trayImage(QStringLiteral("cup-red")), trayImage(QStringLiteral("cup-green"))};

    PM = std::make_unique<QMenu>();
    PM->setObjectName(QStringLiteral("PM"));
    auto* style = new PlainCheckMarkStyle;
    // QWidget::setStyle does not take ownership, so the menu is made the style's parent and
    // deletes it.
    style->setParent(PM.get());
    PM->setStyle(style);
    Options1 = addItem(PM.get(), "Options1", QStringLiteral("Options"));
    addSeparator(PM.get(), "N2");
    // Exclusive, but "Sonstige" may leave every preset unchecked.
    presetItems = new QActionGroup(PM.get());
    presetItems->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (int row = 0; row < static_cast<int>(Presets.size()); ++row) {
        QAction* item =
            addItem(PM.get(), Presets[row].menuItem, QString::fromUtf8(Presets[row].menuCaption));
        item->setCheckable(true);
        presetItems->addAction(item);
        // The row is captured by value, as the loop variable is gone by the time of a click.
        connect(item, &QAction::triggered, this, [this, row] { emit presetChosen(row); });
    }
    addSeparator(PM.get(), "N3");
    NMS = addItem(PM.get(), "NMS", QStringLiteral("Start"));
    addSeparator(PM.get(), "N1");
    Beenden1 = addItem(PM.get(), "Beenden1", QStringLiteral("Beenden"));
    checkPreset(0);

    connect(Options1, &QAction::triggered, this, &TrayPresence::optionsChosen);
    connect(NMS, &QAction::triggered, this, &TrayPresence::startStopChosen);
    connect(Beenden1, &QAction::triggered, this, &TrayPresence::quitChosen);

    // The menu opens on the right button; no click shows the window.
    TI = std::make_unique<QSystemTrayIcon>(ImageList1[0]);
    TI->setObjectName(QStringLiteral("TI"));
    // The icon does not own its context menu; PM must outlive TI.
    TI->setContextMenu(PM.get());
    TI->show();
}

// Defined here because the unique_ptr members need the complete QMenu and QSystemTrayIcon types to
// delete them.
TrayPresence::~TrayPresence() = default;

void TrayPresence::showRunning(bool running)
{
    presetItems->setEnabled(!running);
    NMS->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
    TI->setIcon(ImageList1[running ? 1 : 0]);
}

void TrayPresence::checkPreset(int row)
{
    // Rows follow the order in which the constructor filled the group: row 3 checks NM4, and the
    // group unchecks the previous item. setChecked emits toggled but not triggered, so
    // presetChosen is not sent back.
    if (row != countdown::NoPreset)
        presetItems->actions().at(row)->setChecked(true);
    else if (QAction* checked = presetItems->checkedAction())
        checked->setChecked(false);
}

} // namespace ui
