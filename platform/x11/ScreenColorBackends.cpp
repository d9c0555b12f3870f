#include "platform/x11/ScreenColorBackends.h"

#include "platform/gnome/GnomeShellColor.h"
#include "platform/kwin/KWinEffectColor.h"
#include "platform/x11/X11ColorTransform.h"

#include <QDebug>

#include <utility>

namespace {

using Readiness = ScreenColorBackends::Readiness;

ScreenColorBackends::Backend gnome_shell_extension() {
    return {"the GNOME Shell extension",
            [] {
                switch (GnomeShellColor::shared().prepare()) {
                case GnomeShellColor::Availability::ready:
                    return Readiness::ready;
                case GnomeShellColor::Availability::awaiting_user:
                    return Readiness::after_login;
                case GnomeShellColor::Availability::absent:
                    break;
                }
                return Readiness::unavailable;
            },
            [](const Matrix3& matrix, const std::vector<int>& ignored_monitors) {
                GnomeShellColor& shell = GnomeShellColor::shared();
                shell.set_ignored_monitors(ignored_monitors);
                return shell.apply(matrix);
            },
            [] { GnomeShellColor::shared().uninitialize(); },
            [] { GnomeShellColor::shared().explain_once(); },
            false};
}

// The display pipe's own matrix costs nothing per frame, so it comes before any compositor's.
ScreenColorBackends::Backend x11_colour_matrix() {
    return {"the X11 colour matrix (RandR \"CTM\")",
            [] {
                return X11ColorTransform::shared().initialize() ? Readiness::ready
                                                                : Readiness::unavailable;
            },
            [](const Matrix3& matrix, const std::vector<int>& ignored_monitors) {
                X11ColorTransform& transform = X11ColorTransform::shared();
                transform.set_ignored_monitors(ignored_monitors);
                return transform.apply(matrix);
            },
            [] { X11ColorTransform::shared().uninitialize(); },
            [] {},
            true};
}

// KWin's effect draws every frame once more, so on Plasma the display pipe's matrix comes first.
ScreenColorBackends::Backend kwin_effect() {
    return {"the KWin effect",
            [] {
                return KWinEffectColor::shared().prepare() ? Readiness::ready
                                                           : Readiness::unavailable;
            },
            [](const Matrix3& matrix, const std::vector<int>& ignored_monitors) {
                return KWinEffectColor::shared().apply(matrix, ignored_monitors);
            },
            [] { KWinEffectColor::shared().uninitialize(); },
            [] {},
            false};
}

} // namespace

ScreenColorBackends::ScreenColorBackends(std::vector<Backend> table)
    : backends(std::move(table)) {}

ScreenColorBackends& ScreenColorBackends::shared() {
    static ScreenColorBackends table({gnome_shell_extension(), x11_colour_matrix(), kwin_effect()});
    return table;
}

const ScreenColorBackends::Backend* ScreenColorBackends::choose() {
    const Backend* after_login = nullptr;
    for (const Backend& backend : backends) {
        const Readiness readiness = backend.probe();
        if (readiness == Readiness::ready) {
            return &backend;
        }
        if (readiness == Readiness::after_login && !after_login) {
            after_login = &backend;
        }
    }
    if (after_login) {
        after_login->announce_login();
    }
    return after_login;
}

void ScreenColorBackends::restore_all_but(const Backend* kept) {
    for (const Backend& backend : backends) {
        if (&backend != kept) {
            backend.restore();
        }
    }
}

const ScreenColorBackends::Backend* ScreenColorBackends::standing_by() const {
    for (const Backend& backend : backends) {
        if (backend.stands_by) {
            return &backend;
        }
    }
    return nullptr;
}

bool ScreenColorBackends::start() {
    const Backend* serving = choose();
    chosen = serving ? serving : standing_by();
    restore_all_but(chosen);
    if (!serving) {
        qWarning() << "No way to correct the screen colours was found here";
        return false;
    }
    qInfo().noquote() << "Correcting the screen colours through"
                      << QString::fromStdString(chosen->name);
    if (has_matrix) {
        chosen->apply(matrix, ignored_monitors);
    }
    return true;
}

void ScreenColorBackends::stop() {
    // Without a choice, a correction shown before the start may still be on the screen.
    if (chosen) {
        chosen->restore();
    } else {
        restore_all_but(nullptr);
    }
    chosen = nullptr;
    has_matrix = false;
    matrix = Matrix3::identity();
}

bool ScreenColorBackends::apply(const Matrix3& new_matrix) {
    if (!new_matrix.is_finite()) {
        qWarning() << "Refusing a colour matrix with entries that are not numbers";
        return false;
    }
    matrix = new_matrix;
    has_matrix = true;
    return chosen && chosen->apply(matrix, ignored_monitors);
}

Matrix3 ScreenColorBackends::current_matrix() const {
    return matrix;
}

std::string ScreenColorBackends::in_use() const {
    return chosen ? chosen->name : std::string();
}

void ScreenColorBackends::set_ignored_monitors(const std::vector<int>& one_based_monitor_numbers) {
    ignored_monitors = one_based_monitor_numbers;
    if (chosen && has_matrix) {
        chosen->apply(matrix, ignored_monitors);
    }
}
