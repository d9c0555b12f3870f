#pragma once

#include "color/Matrix3.h"

#include <QObject>
#include <QString>

#include <array>

// The correction model: a simulation matrix S predicts what a person with the deficiency sees,
// an error-shift matrix K moves what they lose into channels they still perceive, and the screen
// shows T = (I + K) - K*S. All arithmetic is single precision in a fixed operation order.
class ColorPellix : public QObject {
    Q_OBJECT

public:
    static const QString deuteranopia;
    static const QString protanopia;
    static const QString tritanopia;
    static const QString paused;

    explicit ColorPellix(QObject* parent = nullptr);

    // The four mode names in the order the tray cycles through them.
    static const std::array<QString, 4>& mode_names();
    static bool is_known_mode(const QString& mode);
    // "Deuteranopia", "Protanopia", "Tritanopia" or "Paused"; any other name reads as deuteranopia.
    static QString display_name(const QString& mode);

    Matrix3 simulation_matrix(QString mode, float s) const;
    Matrix3 shift_matrix(QString mode, float d) const;
    Matrix3 correction_matrix(QString mode, float s, float d, bool simulation_only = false,
                              bool enabled = true) const;

private:
    using Coefficients = std::array<float, 27>;

    struct ModeTables {
        Coefficients simulation_coefficients;
        Matrix3 shift_base;
        Matrix3 shift_delta;
    };

    const ModeTables& tables_for(const QString& mode) const;

    Matrix3 identity;
    ModeTables protanopia_tables;
    ModeTables deuteranopia_tables;
    ModeTables tritanopia_tables;
};
