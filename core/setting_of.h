// The one mapping from the nine parameter values to the engine's setting. The
// processing callback, the tail, the value texts and the editor all go through
// it, so they agree on rounding (Mode 2.5 is Room, Hold 0.5 is off).
#pragma once
#include <cmath>

#include "core/params.h"
#include "engine/setting.h"

namespace zor {

template <class Get>
zor::Setting settingOf(Get&& get) {
    zor::Setting s;
    const double m = wholeStep(0, get(0));
    s.mode = m > 0 ? (m < 5 ? static_cast<int>(m) : 5) : 0;  // NaN is 0
    s.decay = get(1) / 10;
    s.mix = get(2) / 10;
    s.output = get(3) / 10;
    s.low = get(4) / 10;
    s.hi = get(5) / 10;
    s.thing1 = get(6) / 10;
    s.thing2 = get(7) / 10;
    s.hold = wholeStep(8, get(8)) > 0;
    return s;
}

}  // namespace zor
