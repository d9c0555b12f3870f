#pragma once

// Where the program was started from a console, its printed output (help, version, errors of the
// command line) goes there. A console program has that of itself; a windowed one asks for it.
class ParentConsole {
public:
    ParentConsole() = delete;

    // Before anything is printed. Output already sent to a file or a pipe stays there.
    static void attach();
};
