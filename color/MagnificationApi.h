#pragma once

#include "color/MagColorEffect.h"
#include "color/Singleton.h"
#include "platform/NativeLibraries.h"

#include <QObject>

#include <string>
#include <vector>

// The only place where a colour matrix reaches the screen. It binds at run time to the colour
// and zoom entry points of the magnification library, and to the desktop colour-effect functions
// of the user library as a second choice, so the program starts wherever either is missing and
// each operation works with what was found. A missing magnification library is looked for again
// on every colour change.
class MagnificationApi : public QObject, public Singleton<MagnificationApi> {
    Q_OBJECT

public:
    // The failure to start the colour effects is shown in a message unless its reason is
    // `reason_already_told`, the one the user saw at an earlier start.
    explicit MagnificationApi(const std::string& reason_already_told = {});
    ~MagnificationApi() override;

    // True when the colour effects could not start; the reason as the system gives it, if any.
    bool effects_unavailable() const { return unavailable; }
    const std::string& unavailable_reason() const { return reason; }

    // True when any colour-effect entry point was found.
    bool is_ready() const;
    // Puts `matrix` on the whole screen; false when nothing could take it or the call failed.
    bool set_color_effect(const MAGCOLOREFFECT& matrix);
    // Puts `matrix` on the screen before the application object exists, where the platform can
    // do that without one, so that the user's correction is there the moment the program starts;
    // the effects started later take it over. False where it cannot.
    static bool show_before_start(const MAGCOLOREFFECT& matrix,
                                  const std::vector<int>& ignored_monitors);
    // Magnifies the whole screen around the cursor; factors below 1 are refused.
    bool set_fullscreen_zoom(float factor);

private slots:
    void UpdateMagnification();

private:
    void bind();
    void release_libraries();
    void clear_entry_points();
    void initialize(const std::string& reason_already_told);
    bool zoom_with_transform(float factor);
    bool zoom_with_desktop_magnification(float factor);

    float magnification_factor = 1.0f;
    bool unavailable = false;
    std::string reason;
    NativeLibraries::LibraryHandle magnification_library = nullptr;
    NativeLibraries::LibraryHandle user32_library = nullptr;

    MagInitializeFunction mag_initialize = nullptr;
    MagUninitializeFunction mag_uninitialize = nullptr;
    MagSetFullscreenColorEffectFunction mag_set_fullscreen_color_effect = nullptr;
    MagGetFullscreenColorEffectFunction mag_get_fullscreen_color_effect = nullptr;
    MagSetFullscreenTransformFunction mag_set_fullscreen_transform = nullptr;
    SetMagnificationDesktopColorEffectFunction set_magnification_desktop_color_effect = nullptr;
    GetMagnificationDesktopColorEffectFunction get_magnification_desktop_color_effect = nullptr;
    SetMagnificationDesktopMagnificationFunction set_magnification_desktop_magnification = nullptr;
};
