// The reverb engine: the machinery of all six modes held at once, so that a
// mode change costs a clear and a coefficient update but never an allocation.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/allpass.h"
#include "engine/kernels.h"
#include "engine/biquad.h"
#include "engine/line.h"
#include "engine/netkernel.h"
#include "engine/octaveguard.h"
#include "engine/osc.h"
#include "engine/plate.h"
#include "engine/setting.h"
#include "engine/shelf.h"
#include "engine/spring.h"

namespace zor {

// The whole samples of pre-delay that the early reflections' taps start from.
inline int32_t earlyBase(double predelay) { return predelay > 1 ? static_cast<int32_t>(predelay) : 1; }

// Sixteen-line feedback delay network with per-line decay shelves and
// modulation. Its coefficients and state are the kernels' block, the one
// layout that both the block form and the sample loop read and write; the
// lines' samples are in `store`, which the block's buffers point into.
struct Fdn {
    NetBlock net;
    std::vector<float> store[16];
    double depth = 0;
    double depthTarget = 0;
    // The lines' intake after the diffusers: at hold it ramps to 0, so that
    // what was still on its way in does not pile up in lines that no longer lose.
    double feed = 1, feedTarget = 1, feedStep = 1;
    // One sample of the intake's ramp: at most feedStep towards its target.
    double nextFeed() {
        feed = feed < feedTarget ? std::min(feedTarget, feed + feedStep) : std::max(feedTarget, feed - feedStep);
        return feed;
    }

    Fdn() = default;
    // A moved network keeps its lines' memory, so its buffers still point into them.
    Fdn(Fdn&&) noexcept = default;
    Fdn& operator=(Fdn&&) noexcept = default;
    // A copy's buffers point into its own lines.
    Fdn(const Fdn& o)
        : net(o.net), depth(o.depth), depthTarget(o.depthTarget), feed(o.feed), feedTarget(o.feedTarget),
          feedStep(o.feedStep) {
        copyLines(o);
    }
    Fdn& operator=(const Fdn& o) {
        net = o.net;
        depth = o.depth;
        depthTarget = o.depthTarget;
        feed = o.feed;
        feedTarget = o.feedTarget;
        feedStep = o.feedStep;
        copyLines(o);
        return *this;
    }

    // Line k in its building blocks' terms, for inspecting a design.
    double len(int k) const { return net.len[k]; }
    double gain(int k) const { return net.gain[k]; }
    Shelf lowShelf(int k) const { return {net.lb0[k], net.lb1[k], net.la1[k], net.ls[k]}; }
    Shelf highShelf(int k) const { return {net.hb0[k], net.hb1[k], net.ha1[k], net.hs[k]}; }
    Osc lfo(int k) const { return {net.oc[k], net.os[k], net.ocw[k], net.osw[k], net.count}; }
    const std::vector<float>& line(int k) const { return store[k]; }

private:
    void copyLines(const Fdn& o) {
        for (int k = 0; k < 16; ++k) {
            store[k] = o.store[k];
            net.buf[k] = store[k].data();
        }
    }
};

// A mode change hands over from the running voice to a second engine that
// has been running the new mode in the background: it is fed from the moment
// of the request (with the pre-delay line's history, so that it hears what
// the running one heard), primed for a time that grows with its decay, then
// the two cross-fade at equal power. Only then does the old voice stop.
constexpr double CROSSFADE_SECONDS = 0.04;
// Priming: the new voice's pre-delay plus this share of its decay time, bounded.
// The energy of an exponential tail of decay T builds to half its steady level
// in T ln2 / 13.8 = 0.05 T; the voices' diffusion and the shifter's loop take
// longer to build, so that by the fade's end the new voice is within 3 dB of
// its steady level.
constexpr double PRIME_SHARE = 0.08;
constexpr double PRIME_MIN_SECONDS = 0.02;
constexpr double PRIME_MAX_SECONDS = 0.5;
// The highest peak of the octave the shifter feeds back into the network:
// where the bend it replaces levelled off, so that pushed, the octaves keep
// their level against the input.
constexpr double SHIMMER_PEAK = 0.5;
// Release of the peak that bounds the octave's level, and the time constant
// of the gain that follows it: slow against the lowest octave's period, so
// that the gain moves no sample's shape.
constexpr double SHIMMER_RELEASE_SECONDS = 0.2;
constexpr double SHIMMER_SMOOTH_SECONDS = 0.005;

struct Reverb {
    // Hall's and Room's give pink noise the level they gave before their early
    // reflections were diffused (which moves how those add to the tail);
    // Room's bell on its intake takes some of pink noise's energy too.
    static constexpr double CAL[NMODES] = {1.778, 1.363, 4.63, 1.927, 2.966, 3.04};

    Reverb() = default;
    Reverb(Reverb&&) noexcept = default;
    Reverb& operator=(Reverb&&) noexcept = default;

    // Allocates everything for the rate, for this engine and the one a mode
    // change runs in the background, and picks the kernels; tests and
    // benchmarks may ask for the baseline instruction set.
    void setup(double rate, Simd level = bestSimd());
    void clearMode(int32_t m);
    void clearAll();
    void reset();
    void coef(const Setting& s, bool first);
    // The coefficients of mode m as a switch to it sets them, without running
    // a sample: for inspecting a mode's design.
    void designMode(int32_t m, const Setting& s) {
        mode = clampMode(m);
        coef(s, true);
    }
    void process(const float* inL, const float* inR, float* outL, float* outR, int32_t n, const Setting& s);
    // The same result computed strictly sample by sample; for tests and benchmarks.
    void processReference(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                          const Setting& s);

    bool is(Mode m) const { return mode == index(m); }
    // Pre-delay of the running mode in seconds, from the smoothed setting.
    double predelayTarget() const;

private:
    // Tests and tools read the fields below through a ReverbView
    // (reverb_view.h); only the engine writes them.
    friend struct ReverbView;

    // The running mode and the controls: the caller's setting (target), the
    // smoothed one the coefficients follow (current), the control tick's
    // phase, and the mode change under way.
    double fs = 48000;
    int32_t mode = 0;
    Setting current;
    Setting target;
    bool primed = false;
    int32_t tick = 0;
    bool dirty = true;
    bool changing = false;   // the spare runs the mode being changed to
    int32_t primeLeft = 0;   // samples of the change still to prime
    int32_t fadePos = 0;     // samples of the cross-fade done
    int32_t fadeLen = 1;     // samples of the cross-fade
    bool background = false;  // a spare: its output is the wet signal only
    double inGain = 1;

    // The voices: four networks, the plate, the springs and their normaliser.
    Fdn hall;
    Fdn room;
    Fdn modulated;
    Fdn sparkle;
    Plate plate;
    std::vector<springrev::Spring> springs;
    double springGain = 1;

    // The stages around the voices: pre-delay, diffusers, early reflections,
    // the octave shifter and the output equaliser.
    Line predelay;
    double predelaySamples = 0;
    Allpass diffA[4];
    Allpass diffB[4];
    Early early1;
    Early early2;
    Allpass earlyDiff[2][EARLY_DIFFUSERS];  // each side's
    Allpass hallDiff[HALL_DIFFUSERS];
    Line shimmer;
    int32_t grain = 2400;
    int32_t phase = 0;
    int32_t jitterB = 0;
    uint32_t rng = 51109;
    Biquad toneHp[2];
    Biquad toneLow[2];
    Biquad toneLp[2];
    Biquad toneHigh[2];
    WetCeiling ceiling;

    // Levels that coef sets.
    double dry = 1;
    double wet = 0;
    double outGain = 1;
    double wetCal = 1;
    double erLevel = 0;
    double shimmerGain = 0;

    // The network of a network mode (Hall, Room, Modulated, Sparkle); null otherwise.
    Fdn* network(int32_t m);
    const Fdn* network(int32_t m) const { return const_cast<Reverb*>(this)->network(m); }
    void coefNetwork(Fdn& N, const Setting& s, const DecayDesign& d, bool first);
    void coefSprings(const Setting& s, const DecayDesign& d);
    void coefTone(const Setting& s);
    void coefLevels(const Setting& s, double rt60);

    void beginBlock(const Setting& s);
    bool controlTick(double a);
    bool quiet() const;
    // The engine alone: this mode over n samples, its wet signal at the
    // per-sample gain `gain` when given; block-wise or sample by sample.
    void processVoice(const float* inL, const float* inR, float* outL, float* outR, int32_t n, const Setting& s,
                      const double* gain);
    void referenceVoice(const float* inL, const float* inR, float* outL, float* outR, int32_t n, const Setting& s,
                        const double* gain);
    // The mode change: started by a request, run in pieces, ended by the swap.
    void build(double rate, Simd level);
    void startChange(int32_t m);
    using Voice = void (Reverb::*)(const float*, const float*, float*, float*, int32_t, const Setting&,
                                   const double*);
    void changeRun(const float* inL, const float* inR, float* outL, float* outR, int32_t n, const Setting& s,
                   Voice voice);
    void finishChange();
    void mixLaw(double x);
    // One sample of the hold switch's input ramp: at most `step` towards `to`.
    void rampInput(double to, double step) {
        if (inGain < to)
            inGain = std::min(to, inGain + step);
        else if (inGain > to)
            inGain = std::max(to, inGain - step);
    }
    // The voices sample by sample, for the reference loop.
    void runNetwork(Fdn& N, double x, double& wL, double& wR);
    void shifterRun(const double* feed, double* out, int32_t n);
    void runPlate(double x, double& wL, double& wR);
    void runSprings(double x, double& wL, double& wR);
    double delayedInput(double x) const;
    void earlyReflections(const Early& e, double& wL, double& wR);
    // The output equaliser section by section over the run, both sides at
    // once; with `fade`, each sample's wet signal at its own gain.
    void outputRun(const double* xL, const double* xR, const double* wL, const double* wR, float* oL, float* oR,
                   int32_t n, const double* fade) {
        if (fade) return fadedOutputRun(xL, xR, wL, wR, oL, oR, n, fade);
        const ToneRun t = {{{&toneHp[0], &toneHp[1]}, {&toneLow[0], &toneLow[1]}, {&toneLp[0], &toneLp[1]},
                            {&toneHigh[0], &toneHigh[1]}},
                           wetCal, dry, wet, outGain, &ceiling};
        kernels->net->toneRun(t, xL, xR, wL, wR, oL, oR, n);
    }
    void fadedOutputRun(const double* xL, const double* xR, const double* wL, const double* wR, float* oL,
                        float* oR, int32_t n, const double* fade);
    void runBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t n, double pdTarget,
                  const double* gain);
    int32_t voiceRun(int32_t m);
    // The voices over a run no longer than runLimit[mode]; `fade`, when given,
    // holds each sample's gain of the wet signal (a mode change's cross-fade).
    void runNetworkBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t n, double pdTarget,
                         const double* fade);
    void runSpringBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t n, double pdTarget,
                        const double* fade);
    void runPlateBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t n, double pdTarget,
                       const double* fade);

    void inputRun(const float* inL, const float* inR, int32_t n, double* xL, double* xR, double* x);
    void rampedInput(const float* inL, const float* inR, int32_t n, double* xL, double* xR, double* x);
    void inputStage(const float* inL, const float* inR, int32_t n, double pdTarget, double* xL, double* xR,
                    double* x, double* delayed, int32_t* erAt);

    const Kernels* kernels = &bestKernels();
    springrev::Params springParams;  // the springs' design: the defaults
    int32_t jitterA = 0;
    double shimmerFeed = 0;
    Biquad shimmerHp;
    Biquad roomBell;  // on Room's intake (ROOM_BELL_*)
    Biquad shimmerGuard[GUARD_SECTIONS];  // keeps the shifter's input below a quarter of the rate
    // The grains' level control: the peak of their sum (falling by
    // shimmerRelease a sample), the gain that follows it (by shimmerSmooth of
    // the way a sample), both set by setup.
    double shimmerStage[GUARD_SECTIONS] = {};  // the last outputs of all but the last input section
    double shimmerEnv = 0;
    double shimmerLevel = 0;
    double shimmerRelease = 0.9998;
    double shimmerSmooth = 0.004;
    double controlPole = 0.991701292638876;  // tickPole(fs), set by setup
    int32_t runLimit[NMODES] = {RUN, RUN, RUN, RUN, RUN, RUN};  // voiceRun of each mode, set by setup

    // The shifter's grain window, sin(pi p / grain), made by setup so that the
    // audio thread looks it up instead of calling sin twice a sample.
    std::vector<double> window;

    // The engine a mode change runs the new mode in, and an empty one that
    // the swap at its end moves through (moving a set-up engine into an
    // empty one neither allocates nor frees). Null in a spare.
    std::unique_ptr<Reverb> spare;
    std::unique_ptr<Reverb> scratch;
};

}  // namespace zor
