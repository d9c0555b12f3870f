#include "platform/ParentConsole.h"

#include <windows.h>

#include <cstdio>

namespace {

bool has_handle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

} // namespace

// A windowed program gets no streams from a command prompt; it borrows the prompt's console, and
// only for the streams the prompt did not redirect. A process that is in a console already (the
// system then refuses to attach) writes to that one. Without any console the streams stay as
// useless as they were.
void ParentConsole::attach() {
    const bool output = has_handle(STD_OUTPUT_HANDLE);
    const bool errors = has_handle(STD_ERROR_HANDLE);
    if (output && errors) {
        return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && !GetConsoleWindow()) {
        return;
    }
    if (!output) {
        std::freopen("CONOUT$", "w", stdout);
    }
    if (!errors) {
        std::freopen("CONOUT$", "w", stderr);
    }
}
