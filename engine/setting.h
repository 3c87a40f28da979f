// The control record every part of the plug-in agrees on. The laws that read it
// live in engine/laws.h, included here for everyone who reads a setting.
#pragma once
#include <cstdint>

#include "engine/laws.h"

namespace zor {

struct Setting {
    int32_t mode = 0;
    double decay = 0.5;
    double mix = 0.5;
    double output = 0.5;
    double low = 0.5;
    double hi = 0.5;
    double thing1 = 0.5;
    double thing2 = 0.5;
    bool hold = false;
};

}  // namespace zor
