#include "support/FakeMessageBox.h"

FakeMessageBox::FakeMessageBox() {
    MessageBoxApi::install(this);
}

FakeMessageBox::~FakeMessageBox() {
    MessageBoxApi::install(nullptr);
}

void FakeMessageBox::show_warning(const std::string& text, const std::string& caption) {
    shown.push_back({text, caption});
}

const std::vector<FakeMessageBox::Warning>& FakeMessageBox::warnings() const {
    return shown;
}

int FakeMessageBox::count() const {
    return static_cast<int>(shown.size());
}
