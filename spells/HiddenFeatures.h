#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

class Pellix;
class SpellParser;

// Carries out the typed spells: recognises the line against the table of spells, changes the
// controller's flag or calls its operation, tells the user what happened and has every setting
// saved, whether the spell was known or not.
class HiddenFeatures : public QObject {
    Q_OBJECT

public:
    explicit HiddenFeatures(Pellix* controller);

    // `text` is the typed line as UTF-8 bytes; it may hold any bytes at all.
    void cast_spell(const std::string& text);

    // Every pattern of the spell table, in the order they are tried.
    static QStringList spell_patterns();

    // Shown only while the controller's hidden-features notifications are switched on.
    void notify(const QString& title, const QString& message);

    void set_hidden_features(bool enabled);
    void set_start_at_startup(bool enabled);
    void set_create_shortcuts(bool enabled);
    void set_tray_icon_rotation(bool enabled);
    void set_monitor(std::int64_t typed, bool ignore);
    void reset_colors();
    void reset_settings();
    void invert_colors();
    void set_notifications(bool enabled);
    void set_inverted_icons(bool enabled);
    void use_software_cursor();
    void use_hardware_cursor();
    void set_keyboard_shortcuts(bool enabled);
    void set_page_views(bool enabled);

private:
    struct Spell;
    static const std::vector<Spell>& spells();

    bool cast_known_spell(const SpellParser& parser);
    void report_invalid_spell(const std::string& text);
    void apply_restored_settings();
    void open_page(const QString& path);

    Pellix* controller;
};
