#pragma once

#include <functional>

class QObject;

// The operating system's requests to end the program (interrupt, terminate, hang-up) arrive
// asynchronously; they are handed to the event loop and end the program the same way as the
// tray's Exit, so the settings are saved and the screen is left neutral.
class QuitSignals {
public:
    // `on_request` runs on the GUI thread, once per request, while `context` lives. Once per
    // process: a second route would take the signals from the first, so it stops the program
    // where assertions are on.
    static void route_to(QObject* context, std::function<void()> on_request);
};
