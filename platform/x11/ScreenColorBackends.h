#pragma once

#include "color/Matrix3.h"
#include "platform/IgnoredMonitors.h"

#include <functional>
#include <string>
#include <vector>

// The ways this system can put one colour matrix on the whole screen, in the order they are
// tried. The first that is ready now serves; where none is, the first that will be ready after
// the next login serves and tells the user so; else the screen cannot be corrected, and the first
// backend that stands by is still handed every matrix, so that a capable monitor plugged in
// later is corrected without a restart. Only the one
// in use ever shows a matrix: the others are restored when it is chosen, so that two corrections
// never stack (one shown before the start through another, for instance).
class ScreenColorBackends : public IgnoredMonitors {
public:
    enum class Readiness { unavailable, after_login, ready };

    struct Backend {
        std::string name;
        // Prepares what the backend needs (installing, loading) and says whether it can serve.
        std::function<Readiness()> probe;
        // Shows `matrix` on every monitor but the ignored ones (1-based); true when shown now.
        std::function<bool(const Matrix3& matrix, const std::vector<int>& ignored_monitors)> apply;
        // Takes this backend's correction off the screen; harmless when it shows none.
        std::function<void()> restore;
        // Tells the user, once, that the correction starts at the next login.
        std::function<void()> announce_login;
        // Worth handing matrices to when no backend serves: it may become able to show them.
        bool stands_by = false;
    };

    explicit ScreenColorBackends(std::vector<Backend> backends);

    // The table of this system, the one the program uses.
    static ScreenColorBackends& shared();

    // Chooses the backend, with one log line naming it; false when none serves.
    bool start();
    // Takes the correction off the screen; a later start chooses again.
    void stop();
    // False before start, or when the backend in use cannot show it now (it is kept and shown
    // again with the next apply or monitor list).
    bool apply(const Matrix3& matrix);
    // The matrix last asked for; the identity before the first apply.
    Matrix3 current_matrix() const;
    // Empty when none is in use.
    std::string in_use() const;

    void set_ignored_monitors(const std::vector<int>& one_based_monitor_numbers) override;

private:
    const Backend* choose();
    const Backend* standing_by() const;
    void restore_all_but(const Backend* kept);

    std::vector<Backend> backends;
    const Backend* chosen = nullptr;
    Matrix3 matrix = Matrix3::identity();
    bool has_matrix = false;
    std::vector<int> ignored_monitors;
};
