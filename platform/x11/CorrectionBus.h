#pragma once

#include "color/Matrix3.h"

#include <QList>
#include <QString>

// What the compositor-side corrections (GNOME's extension, KWin's effect) share on the session
// bus: where the bus is, and how a matrix travels on it.
class CorrectionBus {
public:
    // The user's session bus, or empty where there is none to reach (never the system's guess).
    static QString session_address();
    // The matrix row by row, as the `ad` argument of SetCorrection.
    static QList<double> entries(const Matrix3& matrix);
};
