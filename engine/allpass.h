// Schroeder all-pass on one delay line: (z^-len - g) / (1 - g z^-len).
#pragma once
#include "engine/line.h"

namespace zor {

struct Allpass {
    Line line;
    int32_t len = 1;
    double g = 0.5;

    double run(double x) {
        double d = line.read(len);
        double v = x + g * d;
        line.write(v);
        return d - g * v;
    }
};

}  // namespace zor
