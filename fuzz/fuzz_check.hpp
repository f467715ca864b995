// What the fuzz targets share: a property that must hold for every input.
#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the run when `holds` is false, naming the property; libFuzzer then keeps
// the input that broke it as a crash file.
inline void requireProperty(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}
