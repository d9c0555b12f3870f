#include "platform/UserScope.h"

#include <windows.h>

#include <QGuiApplication>

#include <sddl.h>

#include <string>
#include <vector>

namespace {

// The security identifier of the user who runs this process, as text; empty if it cannot be read.
QString user_security_identifier() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    QString result;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
            result = QString::fromWCharArray(text);
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return result;
}

} // namespace

// Local sockets are named pipes here, and all sessions of a machine share one pipe namespace: the
// user's security identifier in the name keeps one user's instance from answering for another's.
QString UserScope::per_user_channel(const QString& key, QString*) {
    QString user = user_security_identifier();
    if (user.isEmpty()) {
        user = qEnvironmentVariable("USERNAME");
    }
    return key + QLatin1Char('-') + user;
}

// A named mutex in the session's own namespace; the system closes it however the process ends.
// Its handle is kept open for the rest of the process.
UserScope::Claim UserScope::claim_single_instance(const QString& key) {
    static HANDLE held = nullptr;
    if (held) {
        return Claim::claimed;
    }
    const std::wstring name = (QStringLiteral("Local\\") + per_user_channel(key)).toStdWString();
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) {
        return Claim::unavailable;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return Claim::held_elsewhere;
    }
    held = mutex;
    return Claim::claimed;
}

bool UserScope::claim_held_elsewhere(const QString& key) {
    const std::wstring name = (QStringLiteral("Local\\") + per_user_channel(key)).toStdWString();
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (!mutex) {
        return false;
    }
    CloseHandle(mutex);
    return true;
}

// The environment and every path are UTF-16 here: any folder name can be used as it is.
QString UserScope::unusable_folders_reason() {
    return {};
}

// Every session in which a user can start a program has a desktop to show it on.
QString UserScope::missing_display_reason() {
    return {};
}

// Windows has one display platform; a DISPLAY variable (wine passes one on) means nothing here.
// Its scales come in quarter steps that users choose, so 150% is drawn at 150%, not rounded to
// 200%.
void UserScope::choose_display_platform() {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}
