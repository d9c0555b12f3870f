#pragma once

#include "color/IColorEffects.h"

// Puts the predefined effects on the screen through the screen colour backend's single instance.
// Where the backend has no colour-effect function nothing happens, and the result is still 0.
class WindowsColorEffects : public IColorEffects {
public:
    int apply_effect(int id) override;
    int reset_effect() override;
};
