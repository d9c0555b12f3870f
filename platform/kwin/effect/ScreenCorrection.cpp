#include "ScreenCorrection.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int entry_count = 9;

// Entries beyond this would turn into infinities as floats on their way to the shader.
bool fits_a_float(double value) {
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
}

} // namespace

QString ScreenCorrection::fault_of(const QList<double>& entries) {
    if (entries.size() != entry_count) {
        return QCoreApplication::translate("ScreenCorrection",
                                           "A colour matrix has 9 entries, not %1.")
            .arg(entries.size());
    }
    if (!std::all_of(entries.cbegin(), entries.cend(), fits_a_float)) {
        return QCoreApplication::translate(
            "ScreenCorrection", "Every entry of the colour matrix must be a finite number.");
    }
    return {};
}

void ScreenCorrection::set(const QList<double>& new_entries,
                           const QList<int>& one_based_ignored_monitors) {
    for (int i = 0; i < entry_count; ++i) {
        entries[static_cast<size_t>(i)] = static_cast<float>(new_entries[i]);
    }
    ignored = one_based_ignored_monitors;
}

void ScreenCorrection::clear() {
    entries = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ignored.clear();
}

bool ScreenCorrection::is_identity() const {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] != (i % 4 == 0 ? 1.0f : 0.0f)) {
            return false;
        }
    }
    return true;
}

bool ScreenCorrection::corrects_monitor(int index) const {
    return !is_identity() && !ignored.contains(index + 1);
}

bool ScreenCorrection::corrects_any_of(int monitor_count) const {
    for (int index = 0; index < monitor_count; ++index) {
        if (corrects_monitor(index)) {
            return true;
        }
    }
    return false;
}
