// For benchmarks that watch the program's reader through its library calls: a program
// that defines a library function itself gets the program's calls of it, and reaches
// the library's own definition through NextLibraryFunction.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

template <typename Function>
Function NextLibraryFunction(const char* name)
{
    auto* next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (next == nullptr) {
        std::fprintf(stderr, "%s not found in the camera library\n", name);
        std::abort();
    }
    return next;
}
