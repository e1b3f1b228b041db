#include "DisplayServer.h"
#include "ErrorBox.h"
#include "Fonts.h"
#include "Program.h"
#include "StylePictures.h"
#include "Unit1.h"
#include "XWaylandFirst.h"
#include "XpmPicture.h"

#include <QApplication>
#include <QIcon>
#include <QThreadPool>

int main(int argc, char* argv[])
{
    platform::XWaylandFirst platformChoice;
    QApplication application(argc, argv);
    platformChoice.release();
    // Qt's raster engine splits the background's first paint, clipped by the controls over it,
    // across three threads of this pool, which would then idle for 30 s: they end at once.
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    const int status = platform::runGuardedEntry([] {
        QApplication::setApplicationName(platform::applicationTitle());
        QApplication::setQuitOnLastWindowClosed(false); // closing the window only hides it
        platform::substituteDesignFonts();
        QApplication::setWindowIcon(QIcon(platform::xpmPicture(QStringLiteral(":/steepora.xpm"))));
        const Program steepora;
        steepora.window().show();
        ui::cacheStylePictures(); // while the window is being mapped, before it is painted
        QApplication::exec();
    });
    platform::answerDisplayServer(); // every window is gone by now
    return status;
}
