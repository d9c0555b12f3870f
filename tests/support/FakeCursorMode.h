#pragma once

#include "platform/CursorMode.h"

#include <vector>

// Records every cursor choice instead of touching the system. Installs itself while alive.
class FakeCursorMode : public CursorMode {
public:
    FakeCursorMode();
    ~FakeCursorMode() override;

    void use_software_cursor(bool software) override;

    // One entry per call, true for the software cursor.
    std::vector<bool> choices;
};
