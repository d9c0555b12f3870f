#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

// A fresh home for one test: HOME and the XDG folders point into a temporary directory for the
// life of the object, so settings, autostart entries, launchers and the single-instance socket
// are the test's own and the real home is never touched.
class TemporaryHome {
public:
    TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;
    ~TemporaryHome();

    QString path() const { return directory.path(); }
    QString config_path() const;
    QString settings_file() const;

    // Writes the settings file as the program would find it: version "2" and not a first start,
    // so that a controller built on it starts quietly; `values` add to or replace those keys.
    void write_settings(const QMap<QString, QVariant>& values = {}) const;
    // No settings at all, as on the very first start.
    void clear_settings() const;
    // One key of the settings file as stored; an invalid QVariant when absent.
    QVariant stored(const QString& key) const;
    QStringList stored_keys() const;

private:
    QTemporaryDir directory;
    QMap<QByteArray, QByteArray> previous;
};
