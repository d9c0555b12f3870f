#pragma once

#include "color/MagColorEffect.h"

struct SettingsValues;

// Building the application object, the tray and the windows takes most of the program's start.
// The user's stored correction goes on the screen before all that, so that after a login the
// screen is right almost at once; the colour effects started later take it over unchanged.
class StartCorrection {
public:
    StartCorrection() = delete;

    // What the controller shows for `values`; a mode it does not know reads as deuteranopia.
    static MAGCOLOREFFECT effect_for(const SettingsValues& values);
    // Shows the stored correction when the settings hold one that loading would take as it is
    // and the platform can show it without an application object. Only the user's one running
    // copy may call it: another copy would change the screen of the copy that runs.
    static bool show_stored();
};
