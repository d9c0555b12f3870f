#include "app/HelpPage.h"
#include "system/FileLinks.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString file_name = QStringLiteral("spells.html");
// The organisation folder that the settings use, so that everything the program keeps for its
// user sits under one name.
const QString data_folder = QStringLiteral("/QuellonTech/Tintara/help");

bool holds(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == content;
}

// Written atomically, so a browser never opens half a page. A link at the page's path that leads
// out of the folder is replaced, never written through nor read.
bool write_into(const QString& folder, const QByteArray& content) {
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        return false;
    }
    const QString path = folder + QLatin1Char('/') + file_name;
    if (!FileLinks::remove_link_leading_out_of(path, folder)) {
        return false;
    }
    if (holds(path, content)) {
        return true;
    }
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           file.commit();
}

} // namespace

QByteArray HelpPage::content() {
    QFile page(QStringLiteral(":/help/spells.html"));
    return page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
}

QUrl HelpPage::local_url() {
    const QByteArray page = content();
    if (page.isEmpty()) {
        return {};
    }
    const QStringList folders = {
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + data_folder,
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
            QStringLiteral("/tintara-help"),
    };
    for (const QString& folder : folders) {
        if (write_into(folder, page)) {
            return QUrl::fromLocalFile(folder + QLatin1Char('/') + file_name);
        }
    }
    return {};
}
