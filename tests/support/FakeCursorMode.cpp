#include "support/FakeCursorMode.h"

FakeCursorMode::FakeCursorMode() {
    CursorMode::install(this);
}

FakeCursorMode::~FakeCursorMode() {
    CursorMode::install(nullptr);
}

void FakeCursorMode::use_software_cursor(bool software) {
    choices.push_back(software);
}
