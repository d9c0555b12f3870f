#include "support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace {

const QList<QByteArray> redirected = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                      "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_DESKTOP_DIR"};

} // namespace

TemporaryHome::TemporaryHome() {
    for (const QByteArray& name : redirected) {
        previous.insert(name, qgetenv(name.constData()));
    }
    const QString home = directory.path();
    QDir(home).mkpath(QStringLiteral(".config"));
    QDir(home).mkpath(QStringLiteral(".local/share"));
    QDir(home).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (home + QStringLiteral("/runtime")).toLocal8Bit());
    qunsetenv("XDG_DESKTOP_DIR");
    // Qt works out the settings folder once per process; tell it about the new home.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_path());
}

TemporaryHome::~TemporaryHome() {
    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        if (it.value().isNull()) {
            qunsetenv(it.key().constData());
        } else {
            qputenv(it.key().constData(), it.value());
        }
    }
    const QByteArray config_home = qgetenv("XDG_CONFIG_HOME");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       config_home.isEmpty() ? QDir::homePath() + QStringLiteral("/.config")
                                             : QString::fromLocal8Bit(config_home));
}

QString TemporaryHome::config_path() const {
    return directory.path() + QStringLiteral("/.config");
}

QString TemporaryHome::settings_file() const {
    return config_path() + QStringLiteral("/QuellonTech/Tintara.conf");
}

void TemporaryHome::write_settings(const QMap<QString, QVariant>& values) const {
    QSettings settings(settings_file(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("SaveVersion"), QStringLiteral("2"));
    settings.setValue(QStringLiteral("IsFirstStart"), false);
    settings.setValue(QStringLiteral("HiddenFeaturesHelpAlreadyShown"), true);
    settings.setValue(QStringLiteral("StartAtStartup"), false);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        settings.setValue(it.key(), it.value());
    }
}

// Through QSettings, which caches files per process, so that no stale copy survives the removal.
void TemporaryHome::clear_settings() const {
    QSettings settings(settings_file(), QSettings::IniFormat);
    settings.clear();
    settings.sync();
    QFile::remove(settings_file());
}

QVariant TemporaryHome::stored(const QString& key) const {
    return QSettings(settings_file(), QSettings::IniFormat).value(key);
}

QStringList TemporaryHome::stored_keys() const {
    return QSettings(settings_file(), QSettings::IniFormat).allKeys();
}
