#pragma once

#include "platform/MessageBoxApi.h"

#include <string>
#include <vector>

// Records the warnings the program would show instead of showing them. Installs itself as
// MessageBoxApi::current() while it lives.
class FakeMessageBox : public MessageBoxApi {
public:
    struct Warning {
        std::string text;
        std::string caption;
    };

    FakeMessageBox();
    ~FakeMessageBox() override;

    void show_warning(const std::string& text, const std::string& caption) override;
    std::string color_effects_unavailable_reason() const override { return reason; }

    const std::vector<Warning>& warnings() const;
    int count() const;

    // What the system says about unavailable colour effects; none unless a test sets it.
    std::string reason;

private:
    std::vector<Warning> shown;
};
