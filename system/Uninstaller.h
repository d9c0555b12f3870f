#pragma once

#include <QObject>
#include <QString>

// The windows around the uninstaller that an installation puts beside the program: a question
// before anything is removed and the result afterwards, for a launcher started from a menu,
// where nobody would see a terminal. Only static operations; never instantiated.
class Uninstaller : public QObject {
    Q_OBJECT

public:
    Uninstaller() = delete;

    // Whether the command line asks for these windows instead of the program.
    static bool requested(int argc, char* argv[]);
    // Asks, runs the uninstaller, shows what happened. Needs a QApplication. The exit status
    // for the launcher: 0 when something was removed, 1 when nothing was.
    static int run();
};
