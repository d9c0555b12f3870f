#pragma once

#include "color/Matrix3.h"

#include <QString>

#include <array>
#include <vector>

// Everything that differs from one mode to the next, one row per mode: the model, the tray, the
// setup dialog and the image generator all read this table, so a new mode is one row here plus
// its images.
struct ColorMode {
    // Per matrix entry, row-major: the coefficients (a2, a1, a0) of a2*s^2 + a1*s + a0.
    using Coefficients = std::array<float, 27>;

    // Stored in the settings and cycled through by the tray; lower case.
    QString name;
    // Shown in the status tooltip and the setup dialog.
    QString display_name;
    // The tray menu entry, with its accelerator; translated in the TrayIcon context.
    const char* menu_text = nullptr;
    // False for the mode that shows the identity; such a mode has no tables and no setup strip.
    bool corrects = true;
    Coefficients simulation_coefficients{};
    Matrix3 shift_base;
    Matrix3 shift_delta;
    QString tray_icon;
    QString tray_icon_inverted;
    // The test strip of the setup dialog; empty for a mode that corrects nothing.
    QString setup_image;

    const QString& icon(bool inverted) const { return inverted ? tray_icon_inverted : tray_icon; }

    // In the order the tray cycles through them; the first is the default mode.
    static const std::vector<ColorMode>& all();
    // Null for a name that is not in the table.
    static const ColorMode* find(const QString& name);
    // Any name that is not in the table reads as the default mode.
    static const ColorMode& for_name(const QString& name);
};
