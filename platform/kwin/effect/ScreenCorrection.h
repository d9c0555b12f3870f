#pragma once

#include <QList>
#include <QString>

#include <array>

// What the program asked the effect to show: one colour matrix, row-major, applied to the straight
// (not premultiplied) sRGB values on every monitor but the ignored ones. The identity, or no
// monitor left to correct, asks for nothing at all.
class ScreenCorrection {
public:
    // Empty when `entries` can be shown, else what is wrong with them, in words for the caller.
    static QString fault_of(const QList<double>& entries);

    // `entries` must have passed fault_of. Monitors count from 1, as the program counts them.
    void set(const QList<double>& entries, const QList<int>& one_based_ignored_monitors);
    void clear();

    bool is_identity() const;
    // `index` counts from 0 in the compositor's order of monitors.
    bool corrects_monitor(int index) const;
    bool corrects_any_of(int monitor_count) const;
    const std::array<float, 9>& matrix() const { return entries; }

private:
    std::array<float, 9> entries{1, 0, 0, 0, 1, 0, 0, 0, 1};
    QList<int> ignored;
};
