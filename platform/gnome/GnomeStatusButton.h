#pragma once

#include "platform/StatusPlace.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <map>

class QAction;
class QMenu;

// The program's button in GNOME Shell's top bar, drawn by the program's extension: the tray icon's
// picture, its tooltip and its menu, followed as they change. GNOME has no notification area of
// its own, and a tray icon there depends on another extension that may fail to show it. Left and
// middle clicks come back as the tray icon's own; the extension opens the menu itself.
class GnomeStatusButton : public QObject, public StatusPlace {
    Q_OBJECT

public:
    GnomeStatusButton();

    bool take_over(QSystemTrayIcon* icon) override;
    bool holds_icon() const override { return shown; }
    bool notify(const QString& title, const QString& text) override;
    QRect icon_area() override;
    // Asked of whatever host serves StatusNotifier items here, GNOME's or another desktop's.
    std::optional<bool> tray_icon_registered() override;

private slots:
    void on_button_clicked(const QString& button);
    void on_entry_activated(const QString& id);
    void on_extension_presence(bool present);
    void follow_icon();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void watch_menu(QMenu* menu);
    bool send_button();
    void set_shown(bool now_shown);
    void give_back_to_tray();

    QPointer<QSystemTrayIcon> icon;
    bool shown = false;
    bool listening = false;
    std::map<QString, QPointer<QAction>> entries;
    QTimer follow_timer;
    qint64 sent_icon_key = 0;
    QString sent_tooltip;
    bool menu_changed = false;
};
