#include "app/StartCorrection.h"

#include "color/ColorPellix.h"
#include "color/MagnificationApi.h"
#include "settings/SaveManager.h"
#include "settings/SettingsValues.h"

#include <vector>

MAGCOLOREFFECT StartCorrection::effect_for(const SettingsValues& values) {
    const QString mode =
        ColorPellix::is_known_mode(values.mode) ? values.mode : ColorPellix::deuteranopia;
    const ColorPellix::SliderInputs inputs =
        ColorPellix::slider_inputs(values.severity, values.delta);
    const ColorPellix model;
    return MAGCOLOREFFECT::from_correction(
        model.correction_matrix(mode, inputs.s, inputs.d, false, true));
}

bool StartCorrection::show_stored() {
    const std::optional<SettingsValues> stored = SaveManager::read_untouched();
    if (!stored) {
        return false;
    }
    return MagnificationApi::show_before_start(
        effect_for(*stored),
        std::vector<int>(stored->ignored_monitors.cbegin(), stored->ignored_monitors.cend()));
}
