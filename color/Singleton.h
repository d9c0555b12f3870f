#pragma once

#include <cassert>

// Second base of a class that exists once per process. T's construction records the object as
// the live instance and destruction clears it; nothing is created on demand, so instance() is null
// while no T exists. A second T while one lives is a programming error: it would silently take
// the place of the first, so it stops the program where assertions are on.
template <typename T> class Singleton {
public:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    static T* instance() { return live_instance; }

protected:
    explicit Singleton(T* self) {
        assert(live_instance == nullptr && "a second instance of a once-per-process class");
        live_instance = self;
    }
    virtual ~Singleton() { live_instance = nullptr; }

private:
    static inline T* live_instance = nullptr;
};
