#pragma once

#include <QString>

// Writing a file of ours through a link at its path would put the file wherever the link points,
// overwriting someone else's file or creating one where nothing was. Only static operations;
// never instantiated.
class FileLinks {
public:
    FileLinks() = delete;

    // Removes a link at `path` unless it leads to a file inside `folder`, so that a file written
    // at `path` afterwards takes the link's place. False when such a link is there and cannot be
    // removed; true when `path` is no link.
    static bool remove_link_leading_out_of(const QString& path, const QString& folder);
};
