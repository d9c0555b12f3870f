#include "support/ControllerFixture.h"

#include "platform/NativeNames.h"

namespace {

const std::string apply_entry_point = NativeNames::mag_set_fullscreen_color_effect;

} // namespace

ControllerFixture::ControllerFixture() {
    home.write_settings();
    for (const auto& [library, entry_points] : FakeNativeLibraries::full_system()) {
        libraries.add_library(library, entry_points);
    }
}

ControllerFixture::~ControllerFixture() {
    destroy();
}

Pellix& ControllerFixture::build() {
    pellix = std::make_unique<Pellix>();
    return *pellix;
}

void ControllerFixture::destroy() {
    pellix.reset();
}

MAGCOLOREFFECT ControllerFixture::last_effect() const {
    const auto& calls = libraries.calls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->name == apply_entry_point) {
            return it->effect;
        }
    }
    return MAGCOLOREFFECT::identity();
}

int ControllerFixture::effect_count() const {
    return libraries.call_count(apply_entry_point);
}
