#pragma once

#include "platform/Seam.h"

// Chooses whether the screen colour correction also reaches the mouse pointer. A software cursor
// is drawn into the corrected picture; a hardware cursor sits on its own plane and keeps its own
// colours. The choice lasts until it is made again or the user signs out; it is never stored.
class CursorMode : public Seam<CursorMode> {
public:
    virtual void use_software_cursor(bool software) = 0;

    static CursorMode& platform_default();
};
