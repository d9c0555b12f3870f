#pragma once

#include <string>
#include <utility>

// What an operation of a seam that can fail reports: success, or one line naming what failed and
// why (the file or entry and the system's reason), fit for the log and for the user.
struct SeamResult {
    bool ok = true;
    std::string message;

    static SeamResult failure(std::string why) { return {false, std::move(why)}; }
};
