#include "settings/SettingsValues.h"

#include "settings/MonitorListCodec.h"

#include <QSettings>

const QString SettingsValues::version_key = QStringLiteral("SaveVersion");
const QString SettingsValues::current_version = QStringLiteral("2");

namespace {

using V = SettingsValues;
constexpr std::pair<int, int> percent = {0, 100};

} // namespace

// The start value is what the controller holds before the store is read; the stored default is
// what an absent key reads as. They differ on purpose for "UseHiddenFeatures": the tray offers
// nothing hidden until the settings say so, and a store without the key says yes.
const std::vector<SettingsValues::Row>& SettingsValues::table() {
    const auto key = [](const char* name) {
        return QString::fromLatin1(name);
    };
    const auto text = [](const char* value) {
        return QVariant(QString::fromLatin1(value));
    };
    // clang-format off
    static const std::vector<Row> rows = {
        // key                                     field                                    start                  stored default         range
        {key("IsFirstStart"),                    &V::is_first_start,                      true,                  true,                 {}},
        {key("Mode"),                            &V::mode,                                text("deuteranopia"),  text("deuteranopia"), {}},
        {key("Delta"),                           &V::delta,                               100,                   100,                  percent},
        {key("Severity"),                        &V::severity,                            50,                    50,                   percent},
        {key("UseHiddenFeatures"),               &V::use_hidden_features,                 false,                 true,                 {}},
        {key("StartAtStartup"),                  &V::start_at_startup,                    true,                  true,                 {}},
        {key("CreateShortcutsAutomatically"),    &V::create_shortcuts_automatically,      true,                  true,                 {}},
        {key("UseSpinningTrayIcon"),             &V::use_spinning_tray_icon,              true,                  true,                 {}},
        {key("UseInvertedGamma"),                &V::use_inverted_gamma,                  false,                 false,                {}},
        {key("UseHiddenFeaturesNotifications"),  &V::use_hidden_features_notifications,   true,                  true,                 {}},
        {key("HiddenFeaturesHelpAlreadyShown"),  &V::hidden_features_help_already_shown,  false,                 false,                {}},
        {key("UseInvertedIcons"),                &V::use_inverted_icons,                  true,                  true,                 {}},
        {key("UseKeyboardShortcuts"),            &V::use_keyboard_shortcuts,              true,                  true,                 {}},
        {key("IgnoreMonitors"),                  &V::ignored_monitors,                    text(""),              text(""),             {}},
        {key("NoNotificationAreaTold"),          &V::no_tray_message_shown,               false,                 false,                {}},
        {key("SendPageViews"),                   &V::send_page_views,                     true,                  true,                 {}},
        {key("ColorEffectsReasonTold"),          &V::color_effects_reason_told,           text(""),              text(""),             {}},
    };
    // clang-format on
    return rows;
}

namespace {

// Assigns `value` to the row's field, converted as the store's values are: toBool, toInt in base
// 10, the text itself, and the monitor-list encoding.
struct Assign {
    SettingsValues& values;
    const SettingsValues::Row& row;
    const QVariant& value;

    void operator()(bool SettingsValues::*field) const { values.*field = value.toBool(); }
    // A value that is no number at all reads as the key's default, as a missing key does.
    void operator()(int SettingsValues::*field) const {
        bool is_number = false;
        int number = value.toInt(&is_number);
        if (!is_number) {
            number = row.stored_default.toInt();
        }
        values.*field = row.range ? qBound(row.range->first, number, row.range->second) : number;
    }
    void operator()(QString SettingsValues::*field) const { values.*field = value.toString(); }
    void operator()(QList<int> SettingsValues::*field) const {
        values.*field = MonitorListCodec::decode(value.toString());
    }
};

struct Stored {
    const SettingsValues& values;

    QVariant operator()(bool SettingsValues::*field) const { return values.*field; }
    QVariant operator()(int SettingsValues::*field) const { return values.*field; }
    QVariant operator()(QString SettingsValues::*field) const { return values.*field; }
    QVariant operator()(QList<int> SettingsValues::*field) const {
        return MonitorListCodec::encode(values.*field);
    }
};

struct Same {
    const SettingsValues& a;
    const SettingsValues& b;

    template <typename T> bool operator()(T SettingsValues::*field) const {
        return a.*field == b.*field;
    }
};

} // namespace

SettingsValues::SettingsValues() {
    for (const Row& row : table()) {
        std::visit(Assign{*this, row, row.start}, row.field);
    }
}

void SettingsValues::read(const Lookup& stored) {
    for (const Row& row : table()) {
        const QVariant value = stored(row.key);
        std::visit(Assign{*this, row, value.isValid() ? value : row.stored_default}, row.field);
    }
}

void SettingsValues::read(const QSettings& store) {
    read([&store](const QString& key) { return store.value(key); });
}

void SettingsValues::write(QSettings& store) const {
    for (const auto& [key, value] : stored_values()) {
        store.setValue(key, value);
    }
}

QList<std::pair<QString, QVariant>> SettingsValues::stored_values() const {
    QList<std::pair<QString, QVariant>> result;
    for (const Row& row : table()) {
        result.append({row.key, std::visit(Stored{*this}, row.field)});
    }
    return result;
}

bool SettingsValues::operator==(const SettingsValues& other) const {
    for (const Row& row : table()) {
        if (!std::visit(Same{*this, other}, row.field)) {
            return false;
        }
    }
    return true;
}

bool SettingsValues::has_current_version(const QSettings& store) {
    return store.value(version_key, QStringLiteral("0")).toString() == current_version;
}
