#include "platform/QuitSignals.h"

// A windowed program on this system gets no console signals: the end of the session arrives as
// window messages, which the toolkit turns into aboutToQuit, and that already ends the program
// through the same quit as the tray's Exit. Nothing more to route.
void QuitSignals::route_to(QObject*, std::function<void()>) {}
