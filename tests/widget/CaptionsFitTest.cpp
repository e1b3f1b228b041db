#include "Fonts.h"
#include "MessageBoxWatcher.h"
#include "TestEnvironment.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>

namespace {

// Set by the test's run on a desktop whose only fonts are DejaVu's (see main below).
bool onlyDejaVu()
{
    return qEnvironmentVariable("STEEPORA_TEST_FONTS") == QLatin1String("dejavu");
}

// The width a control's caption needs and the width the control offers it.
struct Fit {
    int needed;
    int offered;
};

Fit fitOf(const QWidget& control)
{
    const QStyle& style = *control.style();
    if (const auto* radio = qobject_cast<const QRadioButton*>(&control))
        return {style.pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, radio) +
                    style.pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, radio) +
                    radio->fontMetrics().horizontalAdvance(radio->text()),
                radio->width()};
    if (const auto* box = qobject_cast<const QCheckBox*>(&control))
        return {style.pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                    style.pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box) +
                    box->fontMetrics().horizontalAdvance(box->text()),
                box->width()};
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control))
        return {button->fontMetrics().horizontalAdvance(button->text()), button->width()};
    if (const auto* group = qobject_cast<const QGroupBox*>(&control))
        return {group->fontMetrics().horizontalAdvance(group->title()), group->width()};
    const auto* label = qobject_cast<const QLabel*>(&control);
    return {label->fontMetrics().horizontalAdvance(label->text()), label->width()};
}

} // namespace

// Every caption of both windows is shown whole, in the Liberation fonts the program asks for
// and on a desktop that has only DejaVu's.
class CaptionsFitTest : public QObject {
    Q_OBJECT

    WorkingFolder folder; // with a sound file: every choice of output is open
    std::unique_ptr<Program> program;
    ui::TTea* window = nullptr;
    ui::TEsTime* notice = nullptr;

    // "RB1" in the main window, "notice Label1" in the notice.
    QWidget* component(const QString& name)
    {
        if (name.startsWith(QLatin1String("notice ")))
            return notice->findChild<QWidget*>(name.mid(7));
        return window->findChild<QWidget*>(name);
    }

private slots:
    void init()
    {
        program = std::make_unique<Program>(testEnvironment());
        window = &program->window();
        notice = &program->notice();
    }
    void cleanup() { program.reset(); }

    void theFontsAreTheOnesThisDesktopOffers()
    {
        const auto family = [this](const char* name) {
            return QFontInfo(component(QString::fromLatin1(name))->font()).family();
        };
        QCOMPARE(family("RB1"), onlyDejaVu() ? "DejaVu Sans" : "Liberation Sans");
        QCOMPARE(family("STB"), onlyDejaVu() ? "DejaVu Sans Mono" : "Liberation Mono");
        if (!onlyDejaVu()) // the look the window was drawn for
            QCOMPARE(window->font().stretch(), 96);
    }

    void everyCaptionFitsItsControl_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"RB1", "RB2", "RB3", "RB4", "RB5", "RB6", "IB", "IBSOUND", "CB",
                                 "GroupBox1", "GroupBox2", "SpeedButton2", "STB"})
            QTest::newRow(name) << QString::fromLatin1(name);
        QTest::newRow("Minimieren") << "SpeedButton1";
        for (const char* name : {"notice Label1", "notice Label2", "notice SpeedButton1"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void everyCaptionFitsItsControl()
    {
        QFETCH(QString, name);
        QWidget* control = component(name);
        QVERIFY(control);
        const Fit fit = fitOf(*control);
        QVERIFY2(fit.needed <= fit.offered, qPrintable(QStringLiteral("%1 needs %2 px, has %3")
                                                           .arg(name)
                                                           .arg(fit.needed)
                                                           .arg(fit.offered)));
    }
};

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QTemporaryDir configuration;
    qputenv("XDG_CONFIG_DIRS", configuration.path().toLocal8Bit());
    // A desktop without the Liberation fonts: fontconfig's usual rules over DejaVu's fonts
    // alone, with a cache of its own.
    const QTemporaryDir fonts;
    if (onlyDejaVu()) {
        QFile file(fonts.filePath(QStringLiteral("fonts.conf")));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file.fileName()));
        file.write(QStringLiteral("<?xml version=\"1.0\"?>\n"
                                  "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                  "<fontconfig>\n"
                                  "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                                  "  <cachedir>%1</cachedir>\n"
                                  "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
                                  "</fontconfig>\n")
                       .arg(fonts.filePath(QStringLiteral("cache")))
                       .toUtf8());
        file.close();
        qputenv("FONTCONFIG_FILE", file.fileName().toLocal8Bit());
    }
    QApplication application(argc, argv);
    platform::substituteDesignFonts(); // as the program does
    CaptionsFitTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "CaptionsFitTest.moc"
