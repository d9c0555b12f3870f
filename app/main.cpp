#include "app/Pellix.h"
#include "app/SingleApplication.h"
#include "platform/QuitSignals.h"
#include "platform/UserScope.h"

#include <QFont>
#include <QFontDatabase>

#include <iostream>

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("Tintara"));
    QCoreApplication::setOrganizationName(QStringLiteral("TintaraTechnology"));

    // Without a display the toolkit would abort with a crash report; say what is wrong instead.
    const QString missing_display = UserScope::missing_display_reason();
    if (!missing_display.isEmpty()) {
        std::cerr << "Tintara: " << missing_display.toStdString() << std::endl;
        return 1;
    }

    SingleApplication app(argc, argv);
    Pellix pellix;
    QApplication::setActiveWindow(&pellix);

    if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Roboto-Regular.ttf")) != -1) {
        QApplication::setFont(QFont(QStringLiteral("MyFont")));
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &pellix, &Pellix::quit);
    QApplication::setQuitOnLastWindowClosed(false);
    QuitSignals::route_to(&pellix, [&pellix] { pellix.quit(); });

    return app.exec();
}
