#pragma once

#include "platform/IgnoredMonitors.h"

#include <vector>

// Records every ignored-monitor list the program hands to the colour layer. Installs itself as
// IgnoredMonitors::current() while it lives.
class FakeIgnoredMonitors : public IgnoredMonitors {
public:
    FakeIgnoredMonitors();
    ~FakeIgnoredMonitors() override;

    void set_ignored_monitors(const std::vector<int>& one_based_monitor_numbers) override;

    std::vector<std::vector<int>> lists;
};
