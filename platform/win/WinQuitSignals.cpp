#include "platform/NativeNames.h"
#include "platform/QuitSignals.h"

#include <windows.h>

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QObject>

#include <cassert>

namespace {

const wchar_t* const window_class = L"TintaraSessionEnd";
HWND session_window = nullptr;
std::function<void()> end_request;

// The magnification library is let go at once as well: the program's own release of it comes
// when its event loop ends, which the system does not wait for. Only a library the program has
// loaded is touched.
void release_magnification() {
    const HMODULE library = GetModuleHandleA(NativeNames::magnification_library);
    if (!library) {
        return;
    }
    using Uninitialize = BOOL(WINAPI*)();
    const auto uninitialize = reinterpret_cast<Uninitialize>(
        reinterpret_cast<void*>(GetProcAddress(library, NativeNames::mag_uninitialize)));
    if (uninitialize) {
        uninitialize();
    }
}

// The system ends the process soon after this message returns, so the program's quit runs here
// and now: the request, then the quit that the end of the event loop would bring (the neutral
// colours first of all), then the library is let go. What is left runs if the process lives on
// to leave its loop.
LRESULT CALLBACK session_window_procedure(HWND window, UINT message, WPARAM w_param,
                                          LPARAM l_param) {
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (w_param && end_request) {
            end_request();
            QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit",
                                      Qt::DirectConnection);
            release_magnification();
        }
        return 0;
    default:
        return DefWindowProcW(window, message, w_param, l_param);
    }
}

void warn_unwatched() {
    qWarning() << "Cannot watch for the end of the session; Tintara may leave the screen "
                  "colours as they were when Windows signs out.";
}

} // namespace

// A windowed program gets no console signals: the end of the session arrives as window messages,
// sent to every top-level window. The toolkit's own windows are message-only while the program
// lives in the notification area, so they never get them; a hidden top-level window does.
void QuitSignals::route_to(QObject* context, std::function<void()> on_request) {
    assert(!session_window && "the end of the session is routed once per process");
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class_details = {};
    window_class_details.lpfnWndProc = session_window_procedure;
    window_class_details.hInstance = instance;
    window_class_details.lpszClassName = window_class;
    if (!RegisterClassW(&window_class_details)) {
        warn_unwatched();
        return;
    }
    session_window = CreateWindowExW(0, window_class, L"Tintara", WS_OVERLAPPED, 0, 0, 0, 0,
                                     nullptr, nullptr, instance, nullptr);
    if (!session_window) {
        warn_unwatched();
        return;
    }
    end_request = std::move(on_request);
    QObject::connect(context, &QObject::destroyed, [] {
        DestroyWindow(session_window);
        end_request = nullptr;
    });
}
