#pragma once

#include "color/MagColorEffect.h"

// A small library of fixed full-screen colour effects chosen by id. Subclasses decide how an
// effect reaches the screen; the lookup itself lives here and is not overridden.
class IColorEffects {
public:
    IColorEffects() = default;
    IColorEffects(const IColorEffects&) = delete;
    IColorEffects& operator=(const IColorEffects&) = delete;
    virtual ~IColorEffects() = default;

    // Puts effect `id` on the screen; 0 on handing it over, -1 where nothing can apply effects.
    virtual int apply_effect(int id);
    // Copies the table of `id` into `out`: 1 and 18 to 25, the identity for any other id.
    virtual MAGCOLOREFFECT& get_effect(MAGCOLOREFFECT& out, int id);
    // Puts the neutral effect on the screen.
    virtual int reset_effect();
    virtual int reserved_operation();
};
