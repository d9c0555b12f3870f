#include "app/CommandLine.h"

#include "platform/ShortcutFiles.h"

#include <QCoreApplication>

namespace {

// The toolkit's own options, which it reads itself once the application object exists: the
// session manager restarts programs with -session, and users reach for -platform or -display.
// Each takes a value.
const QStringList toolkit_options = {
    QStringLiteral("-session"), QStringLiteral("-platform"),   QStringLiteral("-display"),
    QStringLiteral("-style"),   QStringLiteral("-stylesheet"),
};

bool is_toolkit_option(const QString& argument) {
    QString name = argument;
    if (name.startsWith(QLatin1String("--"))) {
        name.remove(0, 1);
    }
    return toolkit_options.contains(name.section(QLatin1Char('='), 0, 0));
}

} // namespace

CommandLine::CommandLine(const QStringList& arguments) {
    const QString uninstall = QString::fromStdString(ShortcutFiles::current().uninstall_option());
    for (int i = 1; i < arguments.size() && chosen != Action::invalid; ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            choose(Action::help, argument);
        } else if (argument == QLatin1String("--version")) {
            choose(Action::version, argument);
        } else if (argument == QLatin1String("--quit")) {
            choose(Action::quit, argument);
        } else if (argument == QLatin1String("--show")) {
            choose(Action::show, argument);
        } else if (argument == uninstall && !uninstall.isEmpty()) {
            continue;
        } else if (is_toolkit_option(argument)) {
            if (!argument.contains(QLatin1Char('='))) {
                ++i;
            }
        } else {
            chosen = Action::invalid;
            problem = argument.startsWith(QLatin1Char('-'))
                          ? QStringLiteral("unknown option '%1'").arg(argument)
                          : QStringLiteral("unexpected argument '%1'").arg(argument);
        }
    }
}

// Help wins over everything else; two different actions cannot both be done.
void CommandLine::choose(Action action, const QString& option) {
    if (chosen == Action::help || chosen == action) {
        return;
    }
    if (action == Action::help || chosen == Action::start) {
        chosen = action;
        chosen_option = option;
        return;
    }
    chosen = Action::invalid;
    problem = QStringLiteral("%1 and %2 cannot be used together").arg(chosen_option, option);
}

QString CommandLine::usage(const QString& program_name) {
    return QStringLiteral(
               "Usage: %1 [--show | --quit | --version | --help]\n"
               "\n"
               "Tintara corrects the colours of the whole screen for people with a colour-vision\n"
               "deficiency. It runs in the notification area (on GNOME, in the top bar); each\n"
               "user runs one copy.\n"
               "\n"
               "Options:\n"
               "  --show     show the adjustment window of the running copy; when none runs,\n"
               "             start Tintara with that window open\n"
               "  --quit     ask the running copy to quit, as its Exit menu entry does, and wait\n"
               "             until it has ended; succeeds also when none runs\n"
               "  --version  print the version and exit\n"
               "  --help     print this help and exit\n"
               "\n"
               "Without an option Tintara starts. When it is already running, the running copy\n"
               "shows its adjustment window and the new one ends.\n"
               "\n"
               "Exit status: 0 on success, 1 when a copy runs but did not end in time or cannot\n"
               "be reached, 2 for an option Tintara does not know.\n")
        .arg(program_name);
}

QString CommandLine::version() {
    return QStringLiteral("Tintara %1\nLicense: GPL-3.0-or-later\n")
        .arg(QStringLiteral(TINTARA_VERSION));
}
