#include "spells/HiddenFeatures.h"

#include "app/Pellix.h"
#include "app/VendorSite.h"
#include "platform/CursorMode.h"
#include "settings/SaveManager.h"
#include "spells/SpellParser.h"
#include "system/Startup.h"

#include <QGuiApplication>

#include <array>
#include <limits>
#include <vector>

namespace {

// Numbers of the "monitor" spells; no desktop drives more monitors than this.
constexpr std::int64_t first_monitor = 1;
constexpr std::int64_t last_monitor = 99;

QString from_bytes(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

// A spell is selected by either of its patterns; the second may be absent.
struct HiddenFeatures::Spell {
    std::array<const char*, 2> patterns;
    void (*cast)(HiddenFeatures& features, const SpellParser& parser);

    bool matches(const SpellParser& parser) const {
        for (const char* pattern : patterns) {
            if (pattern != nullptr && parser.matches(pattern)) {
                return true;
            }
        }
        return false;
    }
};

HiddenFeatures::HiddenFeatures(Pellix* controller_)
    : controller(controller_) {}

void HiddenFeatures::cast_spell(const std::string& text) {
    const SpellParser parser(text, false);
    if (!cast_known_spell(parser)) {
        report_invalid_spell(text);
    }
    controller->save_manager->save();
}

QStringList HiddenFeatures::spell_patterns() {
    QStringList patterns;
    for (const Spell& spell : spells()) {
        for (const char* pattern : spell.patterns) {
            if (pattern != nullptr) {
                patterns << QString::fromLatin1(pattern);
            }
        }
    }
    return patterns;
}

bool HiddenFeatures::cast_known_spell(const SpellParser& parser) {
    for (const Spell& spell : spells()) {
        if (spell.matches(parser)) {
            spell.cast(*this, parser);
            return true;
        }
    }
    return false;
}

// Tested in this order; the first spell that matches is the one carried out.
const std::vector<HiddenFeatures::Spell>& HiddenFeatures::spells() {
    static const std::vector<Spell> table = {
        {{"help", nullptr},
         [](HiddenFeatures& f, const SpellParser&) {
             f.controller->open_hidden_features_help();
         }},
        {{"%b hidden features", nullptr},
         [](HiddenFeatures& f, const SpellParser& p) {
             f.set_hidden_features(p.get_bool(0));
         }},
        {{"%b start at startup", nullptr},
         [](HiddenFeatures& f, const SpellParser& p) {
             f.set_start_at_startup(p.get_bool(0));
         }},
        {{"%b create shortcuts automatically", nullptr},
         [](HiddenFeatures& f, const SpellParser& p) {
             f.set_create_shortcuts(p.get_bool(0));
         }},
        {{"%b tray icon rotation", nullptr},
         [](HiddenFeatures& f, const SpellParser& p) {
             f.set_tray_icon_rotation(p.get_bool(0));
         }},
        {{"%b monitor %d", nullptr},
         [](HiddenFeatures& f, const SpellParser& p) {
             f.set_monitor(p.get_tokens()[2].int_value, !p.get_bool(0));
         }},
        {{"reset", "reset colors"},
         [](HiddenFeatures& f, const SpellParser&) {
             f.reset_colors();
         }},
        {{"reset settings", nullptr},
         [](HiddenFeatures& f, const SpellParser&) {
             f.reset_settings();
         }},
        {{"invert", "invert colors"},
         [](HiddenFeatures& f, const SpellParser&) {
             f.invert_colors();
         }},
        {{"%b hidden features notifications", nullptr},
         [](HiddenFeatures& f, const SpellParser& p) {
             f.set_notifications(p.get_bool(0));
         }},
        {{"%b inverted icons", nullptr},
         [](HiddenFeatures& f, const SpellParser& p) {
             f.set_inverted_icons(p.get_bool(0));
         }},
        {{"%b software cursor", "%b software mouse"},
         [](HiddenFeatures& f, const SpellParser& p) {
             if (p.get_bool(0)) {
                 f.use_software_cursor();
             } else {
                 f.use_hardware_cursor();
             }
         }},
        {{"%b keyboard shortcuts", nullptr},
         [](HiddenFeatures& f, const SpellParser& p) {
             f.set_keyboard_shortcuts(p.get_bool(0));
         }},
        {{"%b page views", nullptr},
         [](HiddenFeatures& f, const SpellParser& p) {
             f.set_page_views(p.get_bool(0));
         }},
        {{"%b deadpoll", nullptr},
         [](HiddenFeatures&, const SpellParser&) {
         }},
        {{"affiliate", nullptr},
         [](HiddenFeatures& f, const SpellParser&) {
             f.open_page(QStringLiteral("/affiliate"));
         }},
        {{"trololo", nullptr},
         [](HiddenFeatures& f, const SpellParser&) {
             f.open_page(QStringLiteral("/videos/trololo/"));
         }},
        {{"boobs", nullptr},
         [](HiddenFeatures& f, const SpellParser&) {
             f.open_page(QStringLiteral("/videos/boobs/"));
         }},
        {{"fuck you", nullptr},
         [](HiddenFeatures& f, const SpellParser&) {
             f.open_page(QStringLiteral("/videos/fuck-you/"));
         }},
        {{"salsa", nullptr},
         [](HiddenFeatures& f, const SpellParser&) {
             f.open_page(QStringLiteral("/videos/salsa/"));
         }},
        {{"bachata", nullptr},
         [](HiddenFeatures& f, const SpellParser&) {
             f.open_page(QStringLiteral("/videos/bachata/"));
         }},
        {{"obicham te", nullptr},
         [](HiddenFeatures& f, const SpellParser&) {
             f.open_page(QStringLiteral("/videos/obicham-te/"));
         }},
        {{"muni money", nullptr},
         [](HiddenFeatures& f, const SpellParser&) {
             f.open_page(QStringLiteral("/videos/muni-money/"));
         }},
    };
    return table;
}

// The typed text is quoted as typed, letter case included; the notification shows it as plain
// text, so markup in it appears literally.
void HiddenFeatures::report_invalid_spell(const std::string& text) {
    const QString typed = from_bytes(text);
    QString message = tr("The spell");
    message += QStringLiteral(" \"");
    message += typed;
    message += QLatin1Char('"');
    message += tr(" seems wrong. Check the syntax or try with some other hidden feature.");
    message += QLatin1Char('\n');
    message += tr("Use \"help\" to see the list of all hidden features :)");
    notify(tr("Invalid spell"), message);
}

void HiddenFeatures::notify(const QString& title, const QString& message) {
    if (controller->use_hidden_features_notifications) {
        controller->show_notification(title, message);
    }
}

void HiddenFeatures::set_hidden_features(bool enabled) {
    controller->use_hidden_features = enabled;
    controller->save_manager->save();
    controller->refresh_tray_menu();
    if (!enabled) {
        notify(tr("Hidden features disabled"),
               tr("Hidden features are disabled. To enable them again see the Hidden features "
                  "article in the Tintara website."));
    }
}

void HiddenFeatures::set_start_at_startup(bool enabled) {
    controller->start_at_startup = enabled;
    if (enabled) {
        Startup::register_at_login();
        notify(tr("Start at startup enabled"),
               tr("Tintara will start when you turn ON your computer"));
    } else {
        Startup::unregister_at_login();
        notify(tr("Start at startup disabled"),
               tr("Tintara will not start when you turn ON your computer"));
    }
}

void HiddenFeatures::set_create_shortcuts(bool enabled) {
    controller->create_shortcuts_automatically = enabled;
    if (enabled) {
        notify(tr("Create shortcuts enabled"),
               tr("Tintara will create shortcuts automatically. This is used to add Tintara to "
                  "the start menu automatically"));
    } else {
        notify(tr("Create shortcuts disabled"),
               tr("Tintara will not create shortcuts automatically. This feature was used to add "
                  "Tintara to the start menu automatically"));
    }
}

void HiddenFeatures::set_tray_icon_rotation(bool enabled) {
    controller->use_spinning_tray_icon = enabled;
    if (enabled) {
        notify(tr("Tray icon rotation is enabled"),
               tr("The choice is kept, but this version of Tintara never rotates its icon."));
    } else {
        notify(tr("Tray icon rotation is disabled"),
               tr("The choice is kept; this version of Tintara never rotates its icon."));
    }
}

// The whole typed number is checked, so that a huge one is refused rather than cut to some other
// monitor's. A number outside the range can still be enabled while an older version's list holds
// it, so that such an entry can be taken away.
void HiddenFeatures::set_monitor(std::int64_t typed, bool ignore) {
    const bool in_range = typed >= first_monitor && typed <= last_monitor;
    const bool fits =
        typed >= std::numeric_limits<int>::min() && typed <= std::numeric_limits<int>::max();
    const bool takes_away_an_old_entry =
        fits && !ignore && controller->ignored_monitors.contains(static_cast<int>(typed));
    if (!in_range && !takes_away_an_old_entry) {
        notify(tr("Monitor not changed"),
               tr("There is no monitor %1. Monitors are numbered from %2 to %3 in the order "
                  "that the system lists them. Monitors found now: %4.")
                   .arg(QString::number(typed))
                   .arg(first_monitor)
                   .arg(last_monitor)
                   .arg(QGuiApplication::screens().size()));
        return;
    }
    const int number = static_cast<int>(typed);
    controller->set_monitor_ignored(number, ignore);
    const QString number_text = QString::number(number);
    QString title = tr("Monitor");
    title += QLatin1Char(' ');
    title += number_text;
    title += ignore ? tr(" disabled") : tr(" enabled");
    QString message = ignore ? tr("Tintara will not apply color changes to Monitor")
                             : tr("Tintara will apply color changes to Monitor");
    message += QLatin1Char(' ');
    message += number_text;
    notify(title, message);
}

// Takes effect from the next start: the one request of this start has gone out already.
void HiddenFeatures::set_page_views(bool enabled) {
    controller->send_page_views = enabled;
    const QString host = VendorSite::page(QStringLiteral("/")).host();
    if (enabled) {
        notify(tr("Page views enabled"),
               tr("Tintara will tell %1 each time it starts. It sends nothing else.").arg(host));
    } else {
        notify(tr("Page views disabled"),
               tr("Tintara will no longer tell %1 when it starts.").arg(host));
    }
}

// The neutral colours hold only until the next periodic update applies the correction again.
void HiddenFeatures::reset_colors() {
    controller->restore_neutral_colors();
    notify(tr("Reset colors"), tr("Screen colors are reset to default values"));
}

void HiddenFeatures::reset_settings() {
    controller->save_manager->reset_to_defaults();
    apply_restored_settings();
    notify(tr("Reset settings"), tr("Tintara settings are reset to default values"));
}

// After the defaults are loaded, everything that was set up from the old values follows them at
// once: the screen, the adjustment window, the menu, the shortcut and the start-at-login entry.
// Otherwise the program would act on the old settings until its next start.
void HiddenFeatures::apply_restored_settings() {
    controller->feed_ignored_monitors();
    controller->show_slider_values();
    controller->refresh_tray_menu();
    controller->reconnect_keyboard_hook();
    if (controller->start_at_startup) {
        Startup::register_at_login();
    } else {
        Startup::unregister_at_login();
    }
    controller->update();
}

void HiddenFeatures::invert_colors() {
    controller->toggle_inverted_gamma();
    controller->refresh_tray_menu();
    controller->update();
    // The screen's colours stay as they are: the mode only chooses the icon artwork.
    notify(tr("Invert"), controller->use_inverted_gamma
                             ? tr("Inverted mode is on: the tray icon uses its inverted artwork. "
                                  "The screen's colors are not inverted.")
                             : tr("Inverted mode is off: the tray icon uses its normal artwork."));
}

// The notification is chosen under the old setting: switching off still says so, and switching
// on is announced only when notifications were on already.
void HiddenFeatures::set_notifications(bool enabled) {
    if (enabled) {
        notify(tr("Notifications enabled"),
               tr("Hidden features notifications are enabled. They are show so you will know "
                  "when your spell is successful"));
    } else {
        notify(tr("Notifications disabled"),
               tr("Hidden features notifications are disabled. This is the last notification "
                  "that you will see"));
    }
    controller->use_hidden_features_notifications = enabled;
}

void HiddenFeatures::set_inverted_icons(bool enabled) {
    controller->use_inverted_icons = enabled;
    if (enabled) {
        notify(tr("Inverted icons enabled"), tr("They are used in inverted mode"));
    } else {
        notify(tr("Inverted icons disabled"), tr("Inverted mode keeps the normal icons"));
    }
}

void HiddenFeatures::use_software_cursor() {
    notify(tr("Software cursor enabled"),
           tr("Color changes will apply also on the cursor. If it starts to dissappear use "
              "disable software cursor to make it bright again."));
    CursorMode::current().use_software_cursor(true);
}

void HiddenFeatures::use_hardware_cursor() {
    notify(tr("Hardware cursor enabled"),
           tr("Color changes will not apply on the cursor. If you don't like the bright blue "
              "cursor at night use enable software cursor to make apply color changes on the "
              "cursor."));
    CursorMode::current().use_software_cursor(false);
}

void HiddenFeatures::set_keyboard_shortcuts(bool enabled) {
    controller->use_keyboard_shortcuts = enabled;
    controller->reconnect_keyboard_hook();
    if (enabled) {
        notify(tr("Keyboard shortcuts enabled"),
               tr("You can now change Tintara settings via the keyboard"));
    } else {
        notify(tr("Keyboard shortcuts disabled"), tr("Tintara keyboard shortcuts are disabled"));
    }
}

void HiddenFeatures::open_page(const QString& path) {
    controller->open_url(VendorSite::page(path).toString());
}
