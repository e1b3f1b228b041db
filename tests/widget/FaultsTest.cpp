#include "MessageBoxWatcher.h"
#include "PictureBytes.h"
#include "TestEnvironment.h"
#include "Unit1.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QMap>
#include <QProcess>
#include <QRadioButton>
#include <QResource>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The program's embedded resources, linked into every program that links its windows.
static void unregisterProgramResources()
{
    Q_CLEANUP_RESOURCE(steepora);
}
static void registerProgramResources()
{
    Q_INIT_RESOURCE(steepora);
}

namespace {

using Files = QMap<QString, QByteArray>; // name in the resource root: contents

// Registers a resource file of the test's own for the object's lifetime. Qt takes a file from
// the first registered resource that holds it: put ahead of the program's embedded resources,
// the files given here take the place of the program's and its others stay; put instead of
// them, the program has only the files given here.
class ResourceOverride {
public:
    enum Place { AheadOfTheProgramsOwn, InsteadOfTheProgramsOwn };

    ResourceOverride(const QString& rccFile, Place where) : file(rccFile), place(where)
    {
        unregisterProgramResources();
        registered = QResource::registerResource(file);
        if (place == AheadOfTheProgramsOwn)
            registerProgramResources();
    }
    ~ResourceOverride()
    {
        if (registered)
            QResource::unregisterResource(file);
        if (place == InsteadOfTheProgramsOwn)
            registerProgramResources();
    }
    ResourceOverride(const ResourceOverride&) = delete;
    ResourceOverride& operator=(const ResourceOverride&) = delete;

    bool isRegistered() const { return registered; }

private:
    QString file;
    Place place;
    bool registered = false;
};

// The program's own embedded files, which lie in the resource root (Qt's lie in folders).
Files programFiles()
{
    Files files;
    const QDir root(QStringLiteral(":/"));
    for (const QString& name : root.entryList(QDir::Files)) {
        QFile file(root.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.insert(name, file.readAll());
    }
    return files;
}

QString rccTool()
{
    return QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/rcc");
}

} // namespace

// The embedded background picture broken or missing, which no end-to-end test can cause in the
// program as it is built: the program here runs with resource files made by the test in place
// of its own. The error box shows why, and the window works without its picture.
class FaultsTest : public QObject {
    Q_OBJECT

    FakeClock clock;
    QTemporaryDir resources;
    int resourceFiles = 0;

    // A resource file with these files in its root, made now by Qt's rcc; "" if that failed.
    QString makeResourceFile(const Files& files)
    {
        const QDir folder(resources.filePath(QString::number(resourceFiles++)));
        if (!QDir().mkpath(folder.path()))
            return {};
        QString qrc = QStringLiteral("<RCC><qresource prefix=\"/\">");
        for (auto entry = files.begin(); entry != files.end(); ++entry) {
            QFile out(folder.filePath(entry.key()));
            if (!out.open(QIODevice::WriteOnly) || out.write(entry.value()) != entry.value().size())
                return {};
            qrc += QStringLiteral("<file>%1</file>").arg(entry.key());
        }
        qrc += QStringLiteral("</qresource></RCC>\n");
        QFile qrcFile(folder.filePath(QStringLiteral("override.qrc")));
        if (!qrcFile.open(QIODevice::WriteOnly) || qrcFile.write(qrc.toUtf8()) < 0)
            return {};
        qrcFile.close();
        const QString output = folder.filePath(QStringLiteral("override.rcc"));
        QProcess rcc;
        rcc.start(rccTool(),
                  {QStringLiteral("--binary"), qrcFile.fileName(), QStringLiteral("-o"), output});
        if (!rcc.waitForFinished(30000) || rcc.exitCode() != 0) {
            qWarning("rcc failed: %s", rcc.readAllStandardError().constData());
            return {};
        }
        return output;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(resources.isValid());
        if (!QFile::exists(rccTool()))
            QSKIP("Qt's rcc is needed to make the test's resource files");
    }

    void brokenBackgroundShowsTheErrorBoxAndTheWindowWorks_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QString>("message");
        const QByteArray good = programFiles().value(QStringLiteral("background.jpg"));
        QVERIFY(!good.isEmpty());
        QTest::newRow("text") << false << QByteArray("Dies ist kein Bild.\n")
                              << "Not a JPEG file: starts with 0x44 0x69.";
        QTest::newRow("empty") << false << QByteArray() << "Empty input file.";
        QTest::newRow("cut in half")
            << false << good.left(good.size() / 2) << "Premature end of JPEG file.";
        QTest::newRow("cut after its headers")
            << false << good.left(good.indexOf("\xFF\xDA") + 20) << "Premature end of JPEG file.";
        QTest::newRow("a PNG picture")
            << false << pngPicture() << "Not a JPEG file: starts with 0x89 0x50.";
        QTest::newRow("missing") << true << QByteArray() << "Das Hintergrundbild fehlt.";
    }
    void brokenBackgroundShowsTheErrorBoxAndTheWindowWorks()
    {
        QFETCH(bool, missing);
        QFETCH(QByteArray, picture);
        QFETCH(QString, message);
        Files allButThePicture = programFiles();
        QCOMPARE(allButThePicture.remove(QStringLiteral("background.jpg")), 1);
        const QString rccFile = makeResourceFile(
            missing ? allButThePicture : Files{{QStringLiteral("background.jpg"), picture}});
        QVERIFY(!rccFile.isEmpty());
        const WorkingFolder folder(WorkingFolder::WithoutSound);
        const ResourceOverride override(rccFile, missing ? ResourceOverride::InsteadOfTheProgramsOwn
                                                         : ResourceOverride::AheadOfTheProgramsOwn);
        QVERIFY(override.isRegistered());

        MessageBoxWatcher watcher;
        clock.set(9, 0, 0);
        const Program program(testEnvironment(clock.clock()));
        ui::TTea& window = program.window();
        const auto* notices = new NoticeCloser(program.notice());
        QCOMPARE(watcher.seen().size(), 1u);
        const SeenMessageBox& box = watcher.seen().front();
        QCOMPARE(box.text, message);
        QCOMPARE(box.title, QStringLiteral("Steepora 1.0"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

        // No picture, and everything after it was made: the start checks ran, and the tray
        // shows the program's cups.
        QVERIFY(window.findChild<QLabel*>("Image1")->pixmap().isNull());
        QVERIFY(!window.findChild<QRadioButton*>("IBSOUND")->isEnabled());
        const QSystemTrayIcon* tray = &program.tray().icon();
        QVERIFY(tray->isVisible());
        QVERIFY(!tray->icon().pixmap(16, 16).isNull());

        // The window counts and fires as ever.
        window.show();
        window.STBClick();
        QVERIFY(program.countdown().state().Running);
        clock.set(9, 0, 59);
        window.Timer1Timer();
        QCOMPARE(window.findChild<QLabel*>("TimeS")->text(), QStringLiteral("09:00:59"));
        QCOMPARE(window.findChild<QLabel*>("ETIME")->text(), QStringLiteral("09:01:00"));
        clock.set(9, 1, 0);
        window.Timer1Timer();
        QVERIFY(!program.countdown().state().Running);
        QTRY_COMPARE(notices->closed(), 1);
        QCOMPARE(watcher.seen().size(), 1u);
    }

    void theProgramsOwnPictureIsBackOnceTheOverrideEnds()
    {
        {
            const ResourceOverride override(
                makeResourceFile({{QStringLiteral("background.jpg"), "Dies ist kein Bild.\n"}}),
                ResourceOverride::AheadOfTheProgramsOwn);
            QVERIFY(override.isRegistered());
        }
        MessageBoxWatcher watcher;
        const Program program(testEnvironment(clock.clock()));
        const ui::TTea& window = program.window();
        QVERIFY(watcher.seen().empty());
        QCOMPARE(window.findChild<QLabel*>("Image1")->pixmap().size(), QSize(450, 300));
    }
};

OFFSCREEN_TEST_MAIN(FaultsTest)
#include "FaultsTest.moc"
