// Feeds arbitrary file content to the settings loader: whatever a damaged or hand-edited settings
// file holds, reading it must neither crash nor hang, and writing the values back must give a
// file that reads back to the same values.
#include "settings/StoredSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool same(const StoredSettings& a, const StoredSettings& b) {
    return a.is_first_start == b.is_first_start && a.mode == b.mode && a.delta == b.delta &&
           a.severity == b.severity && a.use_hidden_features == b.use_hidden_features &&
           a.start_at_startup == b.start_at_startup &&
           a.create_shortcuts_automatically == b.create_shortcuts_automatically &&
           a.use_spinning_tray_icon == b.use_spinning_tray_icon &&
           a.use_inverted_gamma == b.use_inverted_gamma &&
           a.use_hidden_features_notifications == b.use_hidden_features_notifications &&
           a.hidden_features_help_already_shown == b.hidden_features_help_already_shown &&
           a.use_inverted_icons == b.use_inverted_icons &&
           a.use_keyboard_shortcuts == b.use_keyboard_shortcuts &&
           a.ignore_monitors == b.ignore_monitors;
}

QString scratch_folder() {
    static const QTemporaryDir folder;
    return folder.path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_settings_loader";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    const QString damaged = scratch_folder() + QStringLiteral("/damaged.conf");
    const QString rewritten = scratch_folder() + QStringLiteral("/rewritten.conf");
    {
        QFile file(damaged);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::abort();
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    QFile::remove(rewritten);

    const QSettings store(damaged, QSettings::IniFormat);
    StoredSettings::has_current_version(store);
    const StoredSettings loaded = StoredSettings::read(store);
    {
        QSettings clean(rewritten, QSettings::IniFormat);
        loaded.write(clean);
    }
    const QSettings clean(rewritten, QSettings::IniFormat);
    if (!same(loaded, StoredSettings::read(clean))) {
        std::abort();
    }
    return 0;
}
