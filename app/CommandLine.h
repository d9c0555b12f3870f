#pragma once

#include <QString>
#include <QStringList>

// The options of the program. They are read before any window or display connection exists, so
// that asking for help or ending the running copy works anywhere, even without a display.
class CommandLine {
public:
    enum class Action {
        start,   // run the program (a second start brings the running copy's window up)
        show,    // show the running copy's adjustment window, or start with it open
        quit,    // ask the running copy to quit cleanly
        help,    // print the usage and exit
        version, // print the version and exit
        invalid, // an option the program does not know: a one-line error and exit 2
    };

    // `arguments` as main() got them, the program's name first.
    explicit CommandLine(const QStringList& arguments);

    Action action() const { return chosen; }
    // Why the command line is invalid, in one line.
    const QString& error() const { return problem; }

    static QString usage(const QString& program_name);
    static QString version();

    // Exit statuses.
    static constexpr int success = 0;
    static constexpr int failure = 1;
    static constexpr int invalid_usage = 2;

private:
    void choose(Action action, const QString& option);

    Action chosen = Action::start;
    QString chosen_option;
    QString problem;
};
