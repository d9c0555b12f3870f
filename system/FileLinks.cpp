#include "system/FileLinks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool FileLinks::remove_link_leading_out_of(const QString& path, const QString& folder) {
    const QFileInfo entry(path);
    if (!entry.isSymLink()) {
        return true;
    }
    const QString target = entry.canonicalFilePath();
    const bool inside =
        !target.isEmpty() && QFileInfo(target).absolutePath() == QDir(folder).canonicalPath();
    return inside || QFile::remove(path);
}
