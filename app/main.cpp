#include "app/CommandLine.h"
#include "app/Pellix.h"
#include "app/SingleApplication.h"
#include "app/StartCorrection.h"
#include "platform/ParentConsole.h"
#include "platform/QuitSignals.h"
#include "platform/UserScope.h"
#include "system/Uninstaller.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>

#include <iostream>

namespace {

QStringList arguments_of(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

// --quit and --show talk to the running copy through its channel, which needs no display.
int ask_running_copy(int argc, char* argv[], SingleApplication::Request request,
                     bool* none_running) {
    QCoreApplication core(argc, argv);
    const SingleApplication::Answer answer = SingleApplication::ask_running_copy(request);
    *none_running = answer == SingleApplication::Answer::not_running;
    if (answer == SingleApplication::Answer::no_answer) {
        std::cerr << "Tintara: the running copy did not end in time." << std::endl;
        return CommandLine::failure;
    }
    if (answer == SingleApplication::Answer::unreachable) {
        std::cerr << "Tintara: a copy is running, but it cannot be reached on its channel. "
                     "Logging out and in again ends it."
                  << std::endl;
        return CommandLine::failure;
    }
    return CommandLine::success;
}

// Everything but printing the usage or the version reads or writes the user's files.
bool uses_the_users_folders(CommandLine::Action action) {
    return action == CommandLine::Action::start || action == CommandLine::Action::show ||
           action == CommandLine::Action::quit;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("Tintara"));
    QCoreApplication::setOrganizationName(QStringLiteral("TintaraTechnology"));
    // Windows and pictures at the screen's scale.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    ParentConsole::attach();

    const QStringList arguments = arguments_of(argc, argv);
    const QString program_name =
        QFileInfo(arguments.value(0, QStringLiteral("tintara"))).fileName();
    const CommandLine command_line(arguments);
    const QString unusable_folders = UserScope::unusable_folders_reason();
    if (uses_the_users_folders(command_line.action()) && !unusable_folders.isEmpty()) {
        std::cerr << "Tintara: " << unusable_folders.toLocal8Bit().constData() << std::endl;
        return CommandLine::failure;
    }
    bool none_running = false;
    switch (command_line.action()) {
    case CommandLine::Action::help:
        std::cout << CommandLine::usage(program_name).toStdString();
        return CommandLine::success;
    case CommandLine::Action::version:
        std::cout << CommandLine::version().toStdString();
        return CommandLine::success;
    case CommandLine::Action::invalid:
        std::cerr << program_name.toStdString() << ": " << command_line.error().toStdString()
                  << " (see " << program_name.toStdString() << " --help)" << std::endl;
        return CommandLine::invalid_usage;
    case CommandLine::Action::quit:
        return ask_running_copy(argc, argv, SingleApplication::Request::quit, &none_running);
    case CommandLine::Action::show: {
        const int status =
            ask_running_copy(argc, argv, SingleApplication::Request::show, &none_running);
        if (!none_running) {
            return status;
        }
        break;
    }
    case CommandLine::Action::start:
        break;
    }

    UserScope::choose_display_platform();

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

    // Claimed before the toolkit starts, so that the stored correction can be on the screen at
    // once without a second copy ever touching it; the application object finds the claim held.
    if (UserScope::claim_single_instance(SingleApplication::plain_key()) ==
        UserScope::Claim::claimed) {
        StartCorrection::show_stored();
    }

    bool end_requested = false;
    SingleApplication app(argc, argv);
    const auto end_while_starting = [&end_requested] {
        end_requested = true;
        QCoreApplication::quit();
    };
    // Watched from here on, so that a request to end that arrives while the program is still
    // starting (a message box of the first start may be open) is neither fatal nor lost: the
    // program ends the same way as after Exit.
    QuitSignals::route_to(&app, end_while_starting);
    const QMetaObject::Connection quit_while_starting =
        QObject::connect(&app, &SingleApplication::quit_requested, &app, end_while_starting);
    Pellix pellix;
    QApplication::setActiveWindow(&pellix);
    QObject::disconnect(quit_while_starting);
    QObject::connect(&app, &SingleApplication::showUp, &pellix, &Pellix::show_up);
    QObject::connect(&app, &SingleApplication::quit_requested, &pellix, &Pellix::quit);
    if (command_line.action() == CommandLine::Action::show) {
        pellix.show_up();
    }
    pellix.check_tray_host_later();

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
