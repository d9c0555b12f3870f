#pragma once

#include "platform/WinTypes.h"

#include <QObject>

class Pellix;

// Recognises the program's keyboard shortcut, Ctrl+Alt+H, in one key press and asks the
// controller for the spell dialog. Made for one key and discarded.
class HotkeyProcessor : public QObject {
public:
    explicit HotkeyProcessor(Pellix* controller);
    ~HotkeyProcessor() override;

    void process_key(DWORD key);

private:
    Pellix* controller;
};
