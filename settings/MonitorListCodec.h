#pragma once

#include <QList>
#include <QString>

// The stored form of the ignored-monitor list: every number followed by a colon ("1:3:").
// Reading skips empty parts and anything that is not a base-10 integer, keeping order and
// duplicates, so a damaged value loses only its damaged parts.
class MonitorListCodec {
public:
    static QString encode(const QList<int>& monitors);
    static QList<int> decode(const QString& text);
};
