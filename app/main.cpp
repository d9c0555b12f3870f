#include "app/Pellix.h"
#include "app/SingleApplication.h"
#include "platform/QuitSignals.h"
#include "platform/UserScope.h"
#include "system/Uninstaller.h"

#include <QFont>
#include <QFontDatabase>

#include <iostream>

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("Tintara"));
    QCoreApplication::setOrganizationName(QStringLiteral("TintaraTechnology"));

    // In a Wayland session with an X server beside it (GNOME's Xwayland), the program runs as an
    // X client: it places its windows next to the tray and reads the pointer, which Wayland does
    // not let a client do. The screen colours and Ctrl+Alt+H come from GNOME Shell either way.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    // Without a display the toolkit would abort with a crash report; say what is wrong instead.
    const QString missing_display = UserScope::missing_display_reason();
    if (!missing_display.isEmpty()) {
        std::cerr << "Tintara: " << missing_display.toStdString() << std::endl;
        return 1;
    }

    // Nothing here draws with OpenGL; without this, the first window would load the GL driver,
    // which is most of the program's memory.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    if (Uninstaller::requested(argc, argv)) {
        QApplication app(argc, argv);
        return Uninstaller::run();
    }

    bool end_requested = false;
    SingleApplication app(argc, argv);
    // Watched from here on, so that a request to end that arrives while the program is still
    // starting is not fatal: the program ends the same way as after Exit.
    QuitSignals::route_to(&app, [&end_requested] {
        end_requested = true;
        QCoreApplication::quit();
    });
    Pellix pellix;
    QApplication::setActiveWindow(&pellix);

    if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Roboto-Regular.ttf")) != -1) {
        QApplication::setFont(QFont(QStringLiteral("MyFont")));
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &pellix, &Pellix::quit);
    QApplication::setQuitOnLastWindowClosed(false);
    if (end_requested) {
        return 0;
    }
    return app.exec();
}
