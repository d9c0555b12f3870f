#pragma once

// The Windows integer types that cross the program's own interfaces (key codes and hook flags),
// declared here so that no platform header is needed outside the platform folders.
using DWORD = unsigned long;
using BOOL = int;
