#pragma once

#include <cassert>

// Base of every interface that stands between the program and an operating-system service.
// The program reaches the service through current(); tests install a recording fake before the
// controller is built and install nullptr afterwards to get the platform's own back. Each
// interface supplies platform_default(), defined in the folder of the OS being built. Installing a
// replacement over another one is a programming error (two fakes would record half each), so it
// stops the program where assertions are on.
template <typename Interface> class Seam {
public:
    Seam() = default;
    Seam(const Seam&) = delete;
    Seam& operator=(const Seam&) = delete;
    virtual ~Seam() = default;

    static Interface& current() { return installed ? *installed : Interface::platform_default(); }
    static void install(Interface* replacement) {
        assert((replacement == nullptr || installed == nullptr) &&
               "a replacement is already installed");
        installed = replacement;
    }

private:
    static inline Interface* installed = nullptr;
};
