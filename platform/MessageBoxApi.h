#pragma once

#include "platform/Seam.h"

#include <string>

// A modal warning with a single OK button and no owner window. Texts are UTF-8 and already
// translated. Returns once the user has closed it (at once where no one can see it).
class MessageBoxApi : public Seam<MessageBoxApi> {
public:
    virtual void show_warning(const std::string& text, const std::string& caption) = 0;
    // Why the screen colour effects cannot start on this system, in one sentence for the user;
    // empty where the system tells no reason.
    virtual std::string color_effects_unavailable_reason() const { return {}; }

    static MessageBoxApi& platform_default();
};
