#include "color/WindowsColorEffects.h"

#include "color/MagnificationApi.h"

namespace {

MagnificationApi* ready_backend() {
    MagnificationApi* backend = MagnificationApi::instance();
    return backend && backend->is_ready() ? backend : nullptr;
}

} // namespace

int WindowsColorEffects::apply_effect(int id) {
    if (MagnificationApi* backend = ready_backend()) {
        MAGCOLOREFFECT effect;
        backend->set_color_effect(get_effect(effect, id));
    }
    return 0;
}

int WindowsColorEffects::reset_effect() {
    if (MagnificationApi* backend = ready_backend()) {
        backend->set_color_effect(MAGCOLOREFFECT::identity());
    }
    return 0;
}
