#include "support/FakeIgnoredMonitors.h"

FakeIgnoredMonitors::FakeIgnoredMonitors() {
    IgnoredMonitors::install(this);
}

FakeIgnoredMonitors::~FakeIgnoredMonitors() {
    IgnoredMonitors::install(nullptr);
}

void FakeIgnoredMonitors::set_ignored_monitors(const std::vector<int>& one_based_monitor_numbers) {
    lists.push_back(one_based_monitor_numbers);
}
