#pragma once

// Second base of a class that exists once per process. T's construction records the object as
// the live instance and destruction clears it; nothing is created on demand, so instance() is null
// while no T exists.
template <typename T> class Singleton {
public:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    static T* instance() { return live_instance; }

protected:
    explicit Singleton(T* self) { live_instance = self; }
    virtual ~Singleton() { live_instance = nullptr; }

private:
    static inline T* live_instance = nullptr;
};
