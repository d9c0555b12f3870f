#pragma once

#include "platform/MessageBoxApi.h"

// A Qt warning box; without a widget application (nothing could show it) the text goes to the
// log instead.
class X11MessageBox : public MessageBoxApi {
public:
    void show_warning(const std::string& text, const std::string& caption) override;
    std::string color_effects_unavailable_reason() const override;
};
