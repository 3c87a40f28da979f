// Figure-eight plate tank: input band-limiting, four input diffusers and two
// cross-coupled halves, each with a modulated all-pass, two long delays, a damping
// low-pass, a low shelf and a second all-pass. Lengths are given at 29761 Hz and
// scaled to the running rate.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/line.h"
#include "engine/osc.h"
#include "engine/platekernel.h"
#include "engine/shelf.h"

namespace zor {

struct Kernels;

// The tank's loop, both halves, in samples at the rate its lengths are given for.
inline constexpr double PLATE_LOOP = 21589;
inline constexpr double PLATE_RATE = 29761;

// The tank's coefficients and state are the kernels' block, the one layout
// that both `run` and the sample loop `step` read and write; the lines'
// samples are in `store`, which the block's lines point into.
struct Plate {
    PlateBlock tank = referenceTank();
    std::vector<float> store[P_LINES];
    double scale = 1;
    double decay = 0.5;  // the tank's gain per quarter round (the loop over four), for the tone curve
    bool held = false;   // as of the last `set`: engaging hold measures the taps' make-up

    Plate() = default;
    // A moved tank keeps its lines' memory, so its lines still point into it.
    Plate(Plate&&) noexcept = default;
    Plate& operator=(Plate&&) noexcept = default;
    // A copy's lines point into its own storage.
    Plate(const Plate& o) : tank(o.tank), scale(o.scale), decay(o.decay), held(o.held) { copyLines(o); }
    Plate& operator=(const Plate& o) {
        tank = o.tank;
        scale = o.scale;
        decay = o.decay;
        held = o.held;
        copyLines(o);
        return *this;
    }

    void init(double fs);
    void set(double t60, double lowMult, double hiMult, double bright, double fs, bool hold);
    void step(double x, double& outL, double& outR);
    // n samples at once, with exactly the results of n calls of `step` when
    // `fits(n)`; more than RUN go in runs of RUN.
    void run(const Kernels& kernels, const double* x, double* outL, double* outR, int32_t n);
    // The longest run (at most RUN) whose every line read was written before it.
    int32_t longestRun() const;
    bool fits(int32_t n) const { return n <= longestRun(); }
    void clear();
    // The oscillators at their starting phases and the full excursion, as init leaves them.
    void restartModulation();
    // The taps' gain that keeps a held tank at the level it has now (see plate.cpp).
    double heldLevel() const;

    // The tank in its building blocks' terms, for inspecting a design.
    // The long delays in `lineGain` order: left first, left second, right first, right second.
    int32_t delayLen(int i) const { return tank.len[P_DELAY[i]]; }
    // The tank all-passes' loss per pass: modulated left, right, decay left, right.
    double apGain(int i) const { return tank.k[P_TANK_AP[i]]; }
    Shelf shelf(int h) const { return {tank.b0[h], tank.b1[h], tank.a1[h], tank.shelfState[h]}; }
    Osc lfo(int h) const { return {tank.c[h], tank.s[h], tank.cw[h], tank.sw[h], tank.count[h]}; }

    static constexpr int P_DELAY[4] = {P_DEL0, P_DEL1, P_DEL2, P_DEL3};
    static constexpr int P_TANK_AP[4] = {P_MOD_L, P_MOD_R, P_DEC_L, P_DEC_R};

private:
    static PlateBlock referenceTank();
    void makeLine(int k, int32_t len, double margin);
    void copyLines(const Plate& o) {
        for (int k = 0; k < P_LINES; ++k) {
            store[k] = o.store[k];
            tank.line[k].buf = store[k].data();
        }
    }
};

}  // namespace zor
