#pragma once

#include <QString>
#include <QUrl>

// The vendor's web server. Every page the program opens and the page-view request are built from
// this one address, so moving the site is a one-line change.
namespace VendorSite {

inline const QString root = QStringLiteral("http://www.tintara.example");

inline QUrl page(const QString& path) {
    return QUrl(root + path, QUrl::TolerantMode);
}

} // namespace VendorSite
