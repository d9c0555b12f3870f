#include "platform/gnome/GnomeStatusButton.h"

#include "platform/gnome/GnomeShellColor.h"
#include "platform/x11/BusProperty.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDebug>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>

#include <algorithm>

namespace {

const QString extension_service = QStringLiteral(TINTARA_GNOME_BUS_NAME);
const QString extension_path = QStringLiteral(TINTARA_GNOME_OBJECT_PATH);
const QString notifications_service = QStringLiteral("org.freedesktop.Notifications");
const QString watcher_service = QStringLiteral("org.kde.StatusNotifierWatcher");
constexpr int call_timeout_ms = 5000;
constexpr int follow_interval_ms = 1000;
constexpr int picture_size = 32;

// One line of the button's menu: a separator has no label, an entry that only informs has no id,
// an entry of a submenu names it.
struct ButtonEntry {
    QString id;
    QString submenu;
    QString label;
    bool ticked = false;
};

} // namespace

Q_DECLARE_METATYPE(ButtonEntry)

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const ButtonEntry& entry) {
    argument.beginStructure();
    argument << entry.id << entry.submenu << entry.label << entry.ticked;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ButtonEntry& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.submenu >> entry.label >> entry.ticked;
    argument.endStructure();
    return argument;
}

QByteArray png_of(const QIcon& icon) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    icon.pixmap(picture_size, picture_size).save(&buffer, "PNG");
    return png;
}

// Menu texts carry "&" for keyboard accelerators, which GNOME Shell would show as they are.
QString plain_label(const QAction* action) {
    QString label = action->text();
    label.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    label.remove(QLatin1Char('&'));
    label.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return label;
}

} // namespace

StatusPlace& StatusPlace::platform_default() {
    static GnomeStatusButton button;
    return button;
}

GnomeStatusButton::GnomeStatusButton() {
    qDBusRegisterMetaType<ButtonEntry>();
    qDBusRegisterMetaType<QList<ButtonEntry>>();
    follow_timer.setInterval(follow_interval_ms);
    connect(&follow_timer, &QTimer::timeout, this, &GnomeStatusButton::follow_icon);
}

bool GnomeStatusButton::take_over(QSystemTrayIcon* tray_icon) {
    GnomeShellColor& shell = GnomeShellColor::shared();
    QDBusConnection* bus = shell.connection();
    if (!bus || !tray_icon) {
        return false;
    }
    icon = tray_icon;
    if (!listening) {
        listening = true;
        connect(&shell, &GnomeShellColor::extension_presence_changed, this,
                &GnomeStatusButton::on_extension_presence);
        bus->connect(extension_service, extension_path, extension_service,
                     QStringLiteral("ButtonClicked"), this, SLOT(on_button_clicked(QString)));
        bus->connect(extension_service, extension_path, extension_service,
                     QStringLiteral("EntryActivated"), this, SLOT(on_entry_activated(QString)));
    }
    watch_menu(icon->contextMenu());
    set_shown(shell.extension_runs() && send_button());
    return shown;
}

// Looked at only while shown, so that elsewhere the program wakes no more often than before.
void GnomeStatusButton::set_shown(bool now_shown) {
    shown = now_shown;
    if (shown) {
        follow_timer.start();
    } else {
        follow_timer.stop();
    }
}

void GnomeStatusButton::watch_menu(QMenu* menu) {
    if (!menu) {
        return;
    }
    menu->removeEventFilter(this);
    menu->installEventFilter(this);
    for (QAction* action : menu->actions()) {
        watch_menu(action->menu());
    }
}

// Entries come and go and change their text or tick; the button follows at its next look.
bool GnomeStatusButton::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
        menu_changed = true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void GnomeStatusButton::follow_icon() {
    if (!shown || !icon) {
        return;
    }
    if (menu_changed || icon->icon().cacheKey() != sent_icon_key ||
        icon->toolTip() != sent_tooltip) {
        watch_menu(icon->contextMenu());
        if (!send_button()) {
            give_back_to_tray();
        }
    }
}

bool GnomeStatusButton::send_button() {
    QDBusConnection* bus = GnomeShellColor::shared().connection();
    if (!bus || !icon) {
        return false;
    }
    QList<ButtonEntry> list;
    entries.clear();
    const auto add_actions = [&](const QMenu* menu, const QString& submenu,
                                 const auto& add) -> void {
        if (!menu) {
            return;
        }
        for (QAction* action : menu->actions()) {
            if (!action->isVisible()) {
                continue;
            }
            if (action->menu()) {
                add(action->menu(), plain_label(action), add);
                continue;
            }
            const QString id = action->isEnabled() ? QString::number(entries.size()) : QString();
            if (!id.isEmpty()) {
                entries[id] = action;
            }
            list.append({id, submenu, action->isSeparator() ? QString() : plain_label(action),
                         action->isCheckable() && action->isChecked()});
        }
    };
    add_actions(icon->contextMenu(), QString(), add_actions);
    menu_changed = false;
    sent_icon_key = icon->icon().cacheKey();
    sent_tooltip = icon->toolTip();

    QDBusMessage call = QDBusMessage::createMethodCall(
        extension_service, extension_path, extension_service, QStringLiteral("ShowButton"));
    call << png_of(icon->icon()) << sent_tooltip << QVariant::fromValue(list);
    const QDBusMessage reply = bus->call(call, QDBus::Block, call_timeout_ms);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning().noquote() << "GNOME Shell extension shows no button:" << reply.errorMessage();
        return false;
    }
    return true;
}

void GnomeStatusButton::give_back_to_tray() {
    set_shown(false);
    if (icon) {
        icon->show();
    }
}

void GnomeStatusButton::on_extension_presence(bool present) {
    if (!icon) {
        return;
    }
    if (!present) {
        give_back_to_tray();
        return;
    }
    watch_menu(icon->contextMenu());
    set_shown(send_button());
    if (shown) {
        icon->hide();
    }
}

void GnomeStatusButton::on_button_clicked(const QString& button) {
    if (!shown || !icon) {
        return;
    }
    if (button == QStringLiteral("primary")) {
        emit icon->activated(QSystemTrayIcon::Trigger);
    } else if (button == QStringLiteral("middle")) {
        emit icon->activated(QSystemTrayIcon::MiddleClick);
    }
}

void GnomeStatusButton::on_entry_activated(const QString& id) {
    const auto found = entries.find(id);
    if (found != entries.end() && found->second) {
        found->second->trigger();
    }
}

// The extension knows where GNOME Shell put the button; GNOME Shell's coordinates are the screen's.
QRect GnomeStatusButton::icon_area() {
    QDBusConnection* bus = GnomeShellColor::shared().connection();
    if (!bus || !shown) {
        return {};
    }
    QString error;
    const std::optional<QVariant> value =
        BusProperty::read(*bus, extension_service, extension_path, QStringLiteral("ButtonArea"),
                          call_timeout_ms, &error);
    if (!value) {
        qWarning().noquote() << "GNOME Shell extension tells no button area:" << error;
        return {};
    }
    const QDBusArgument area = qvariant_cast<QDBusArgument>(*value);
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    area.beginStructure();
    area >> x >> y >> width >> height;
    area.endStructure();
    return {x, y, width, height};
}

// Qt's tray icon lives on the default session connection and registers under a name made of the
// process id; hosts list it by that name or by the connection's own, followed by the item's path.
std::optional<bool> GnomeStatusButton::tray_icon_registered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcher_service).value()) {
        return std::nullopt;
    }
    QString error;
    const std::optional<QVariant> listed =
        BusProperty::read(bus, watcher_service, QStringLiteral("/StatusNotifierWatcher"),
                          QStringLiteral("RegisteredStatusNotifierItems"), call_timeout_ms, &error);
    if (!listed) {
        qWarning().noquote() << "The notification area does not list its icons:" << error;
        return std::nullopt;
    }
    const QStringList items = listed->toStringList();
    const QString own_name =
        QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
    const QString own_connection = bus.baseService();
    return std::any_of(items.cbegin(), items.cend(), [&](const QString& item) {
        return item.startsWith(own_name) || item == own_connection ||
               item.startsWith(own_connection + QLatin1Char('/'));
    });
}

// GNOME Shell shows the body as markup; the texts here can hold what the user typed.
bool GnomeStatusButton::notify(const QString& title, const QString& text) {
    QDBusConnection* bus = GnomeShellColor::shared().connection();
    if (!bus || !shown) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        notifications_service, QStringLiteral("/org/freedesktop/Notifications"),
        notifications_service, QStringLiteral("Notify"));
    call << QStringLiteral("Tintara") << 0u << QStringLiteral("tintara") << title
         << text.toHtmlEscaped() << QStringList() << QVariantMap() << -1;
    const QDBusMessage reply = bus->call(call, QDBus::Block, call_timeout_ms);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning().noquote() << "GNOME Shell shows no notification:" << reply.errorMessage();
        return false;
    }
    return true;
}
