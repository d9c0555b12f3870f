#pragma once

#include "color/Singleton.h"
#include "platform/KeyboardHookApi.h"
#include "platform/WinTypes.h"

#include <QObject>

#include <cstdint>

// The desktop-wide keyboard hook, turned into Qt signals. While the hook is installed the key
// press of Ctrl+Alt+H is withheld from the focused application; everything else passes on.
class SystemKeyboard : public QObject, public Singleton<SystemKeyboard> {
    Q_OBJECT

public:
    explicit SystemKeyboard(QObject* parent = nullptr);
    ~SystemKeyboard() override;

    // Installs the hook (one at most) or removes it. Returns whether a hook is installed.
    bool set_hook_enabled(bool enable);

signals:
    void key_pressed(DWORD key, DWORD flags);
    void keyReleased(DWORD key, DWORD flags);

private:
    static std::intptr_t hook_procedure(int code, std::uintptr_t message, KeyboardHookEvent* event);

    // One hook per process, like the hook chain it stands for.
    static inline KeyboardHookHandle hook = nullptr;
};
