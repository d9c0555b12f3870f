#include "platform/IgnoredMonitors.h"
#include "platform/win/WinText.h"

namespace {

// The full-screen colour effect is one matrix for the whole desktop: the system offers no way to
// leave a single monitor out. The choice is kept by the caller; here it can only be reported.
class WinIgnoredMonitors : public IgnoredMonitors {
public:
    void set_ignored_monitors(const std::vector<int>& one_based_monitor_numbers) override {
        if (!one_based_monitor_numbers.empty()) {
            WinText::log_warning("Monitors cannot be left out of the colour correction on this "
                                 "system: it always covers every monitor");
        }
    }
};

} // namespace

IgnoredMonitors& IgnoredMonitors::platform_default() {
    static WinIgnoredMonitors monitors;
    return monitors;
}
