#pragma once

#include "platform/Seam.h"
#include "platform/SeamResult.h"

#include <optional>
#include <string>

// The user's list of programs that the desktop starts at login. Each entry has a name and one
// string of data: the command that starts the program, in the form the platform expects, which
// command_for() builds. Names and data are UTF-8.
class RunList : public Seam<RunList> {
public:
    // The data of the entry `name`, or nothing when there is no such entry (or it cannot be read).
    virtual std::optional<std::string> read(const std::string& name) = 0;
    // Creates or replaces the entry.
    virtual SeamResult write(const std::string& name, const std::string& data) = 0;
    // Removes the entry; an absent entry is no failure.
    virtual SeamResult remove(const std::string& name) = 0;
    // The entry data that starts `executable` (a native path), safely quoted for the platform.
    virtual std::string command_for(const std::string& executable) const = 0;

    static RunList& platform_default();
};
