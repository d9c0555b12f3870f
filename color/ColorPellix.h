#pragma once

#include "color/Matrix3.h"

#include <QObject>
#include <QString>

// The correction model: a simulation matrix S predicts what a person with the deficiency sees,
// an error-shift matrix K moves what they lose into channels they still perceive, and the screen
// shows T = (I + K) - K*S. All arithmetic is single precision in a fixed operation order. The
// tables of each mode are rows of ColorMode.
class ColorPellix : public QObject {
    Q_OBJECT

public:
    static const QString deuteranopia;
    static const QString protanopia;
    static const QString tritanopia;
    static const QString paused;

    // The two slider values as the model takes them. Neither is clamped: a stored value outside
    // 0 to 100 is extrapolated by the same formulas.
    struct SliderInputs {
        float s;
        float d;
    };

    explicit ColorPellix(QObject* parent = nullptr);

    static bool is_known_mode(const QString& mode);
    // "Deuteranopia", "Protanopia", "Tritanopia" or "Paused"; any other name reads as deuteranopia.
    static QString display_name(const QString& mode);
    // s = severity / 100 and d = ((100 - delta) / 100) * 2 - 1, in single precision and in that
    // order: the highest adjustment gives the lowest d.
    static SliderInputs slider_inputs(int severity, int delta);

    Matrix3 simulation_matrix(QString mode, float s) const;
    Matrix3 shift_matrix(QString mode, float d) const;
    Matrix3 correction_matrix(QString mode, float s, float d, bool simulation_only = false,
                              bool enabled = true) const;

private:
    Matrix3 identity;
};
