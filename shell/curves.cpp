/*
 * Samples the tone curve at the plug-in's current target and again with low and hi centred at 0.5,
 * both over one logarithmic grid running from 20 to 20000.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/tonecurve.h"
#include "shell/plugin.h"

namespace {
constexpr int32_t POINTS = 160;
}

void curves(Plugin* pl, std::vector<double>& cur, std::vector<double>& ref) {
    double grid[POINTS];
    // The exponent runs from 0 to exactly 1, so index 159 gives 20 * 1000.
    for (int32_t i = 0; i < POINTS; ++i) grid[i] = 20 * std::pow(1000.0, i / double(POINTS - 1));
    const zor::Setting now = pl->target();
    zor::Setting centred = now;
    centred.low = centred.hi = 0.5;
    cur.resize(POINTS);
    ref.resize(POINTS);
    zor::toneCurve(now, pl->sampleRate, grid, POINTS, cur.data());
    zor::toneCurve(centred, pl->sampleRate, grid, POINTS, ref.data());
}
