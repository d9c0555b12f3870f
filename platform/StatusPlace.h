#pragma once

#include "platform/Seam.h"

#include <QRect>
#include <QString>

#include <optional>

class QSystemTrayIcon;

// A place of the desktop's own for the program's icon and menu, where the notification area is
// missing or unreliable (GNOME Shell's top bar, through the program's extension). Where there is
// none, nothing changes: the tray icon serves.
class StatusPlace : public Seam<StatusPlace> {
public:
    // Shows `icon` (its picture, tooltip and menu, followed as they change) in the desktop's place
    // and sends the clicks there back as the icon's own activations. False where there is no such
    // place; the caller then shows the tray icon itself. Where the place goes away later, the tray
    // icon is shown; where it comes back, the tray icon is hidden again.
    virtual bool take_over(QSystemTrayIcon* icon) = 0;
    // True while the desktop's place shows the icon.
    virtual bool holds_icon() const = 0;
    // Where the desktop's place shows the icon, in screen coordinates; empty where it does not
    // tell.
    virtual QRect icon_area() { return {}; }
    // Whether the desktop's StatusNotifier host lists the tray icon; empty where there is no such
    // host to ask.
    virtual std::optional<bool> tray_icon_registered() { return std::nullopt; }
    // A notification through the desktop's own notifications; false where it could not be given.
    virtual bool notify(const QString& title, const QString& text) = 0;

    static StatusPlace& platform_default();
};
