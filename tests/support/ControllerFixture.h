#pragma once

#include "app/Pellix.h"
#include "color/MagColorEffect.h"
#include "support/FakeCursorMode.h"
#include "support/FakeIgnoredMonitors.h"
#include "support/FakeKeyboardHook.h"
#include "support/FakeMessageBox.h"
#include "support/FakeNativeLibraries.h"
#include "support/TemporaryHome.h"

#include <memory>

// A real controller in a temporary home, with the operating-system services it cannot have here
// (colour library, keyboard hook, cursor mode, monitor list) replaced by recording fakes. The
// home starts with settings of a returning user, so building the controller opens no window.
class ControllerFixture {
public:
    ControllerFixture();
    ControllerFixture(const ControllerFixture&) = delete;
    ControllerFixture& operator=(const ControllerFixture&) = delete;
    ~ControllerFixture();

    Pellix& build();
    void destroy();
    Pellix& controller() { return *pellix; }

    // The last colour effect handed to the screen; the identity when none was.
    MAGCOLOREFFECT last_effect() const;
    int effect_count() const;

    TemporaryHome home;
    FakeNativeLibraries libraries;
    FakeMessageBox message_box;
    FakeKeyboardHook keyboard;
    FakeCursorMode cursor;
    FakeIgnoredMonitors monitors;

private:
    std::unique_ptr<Pellix> pellix;
};
