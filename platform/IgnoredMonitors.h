#pragma once

#include "platform/Seam.h"

#include <vector>

// The monitors the screen colour correction leaves alone. Monitor numbers count from 1 in the
// order the system lists its monitors; numbers of monitors that do not exist are kept, so a
// monitor that is plugged in later is left alone too. A colour correction already on the screen
// follows a new list at once.
class IgnoredMonitors : public Seam<IgnoredMonitors> {
public:
    virtual void set_ignored_monitors(const std::vector<int>& one_based_monitor_numbers) = 0;

    static IgnoredMonitors& platform_default();
};
