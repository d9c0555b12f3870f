#pragma once

#include <QUrl>

// The page that lists every spell. It ships inside the program, so it always matches the spells
// this build knows, and is written out as a file because a browser cannot read the program's
// resources.
class HelpPage {
public:
    // Writes the page into the user's data folder (or, when that cannot be written, the user's
    // runtime folder) unless an identical copy is there, and returns the file's address; an empty
    // address when it could be written nowhere.
    static QUrl local_url();

    // The page as shipped.
    static QByteArray content();
};
