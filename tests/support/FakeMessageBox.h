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

    const std::vector<Warning>& warnings() const;
    int count() const;

private:
    std::vector<Warning> shown;
};
