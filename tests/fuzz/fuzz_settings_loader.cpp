// Feeds arbitrary file content to the settings loader. Whatever a damaged or hand-edited file
// holds, the line reader must neither crash nor hang; a file it calls clean must read the same
// through the store's own reader, or a damaged file would go unnoticed and lose its values; and
// the values kept, written back by the store, must read back the same.
#include "settings/SettingsFileReader.h"
#include "settings/SettingsValues.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QString scratch_folder() {
    static const QTemporaryDir folder;
    return folder.path();
}

void write_file(const QString& path, const uint8_t* data, size_t size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::abort();
    }
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
}

SettingsValues from_lines(const SettingsFileReader::Result& read) {
    SettingsValues values;
    values.read([&read](const QString& key) {
        return read.values.contains(key) ? QVariant(read.values.value(key)) : QVariant();
    });
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_settings_loader";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const SettingsFileReader::Result read = SettingsFileReader::read(text);
    const SettingsValues salvaged = from_lines(read);

    if (!read.damaged()) {
        const QString path = scratch_folder() + QStringLiteral("/clean.conf");
        write_file(path, data, size);
        const QSettings store(path, QSettings::IniFormat);
        SettingsValues stored;
        stored.read(store);
        const bool same_version =
            SettingsValues::has_current_version(store) ==
            (read.values.value(SettingsValues::version_key) == SettingsValues::current_version);
        if (stored != salvaged || !same_version) {
            std::abort();
        }
    }

    const QString rewritten = scratch_folder() + QStringLiteral("/rewritten.conf");
    QFile::remove(rewritten);
    {
        QSettings clean(rewritten, QSettings::IniFormat);
        salvaged.write(clean);
    }
    const QSettings clean(rewritten, QSettings::IniFormat);
    SettingsValues reread;
    reread.read(clean);
    if (reread != salvaged) {
        std::abort();
    }
    return 0;
}
