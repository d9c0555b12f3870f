#include "platform/StatusPlace.h"

namespace {

// Windows has its notification area on every desktop.
class WinStatusPlace : public StatusPlace {
public:
    bool take_over(QSystemTrayIcon*) override { return false; }
    bool holds_icon() const override { return false; }
    bool notify(const QString&, const QString&) override { return false; }
};

} // namespace

StatusPlace& StatusPlace::platform_default() {
    static WinStatusPlace place;
    return place;
}
