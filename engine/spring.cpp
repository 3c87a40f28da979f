#include "engine/spring.h"

#include <algorithm>
#include <cmath>

namespace springrev {

namespace {

int32_t nearest(double v) { return static_cast<int32_t>(std::round(v)); }

std::vector<SAP> chain(int32_t stages, int32_t k, double a) {
    SAP s;
    s.k = k;
    s.a = a;
    s.xHist.assign(static_cast<size_t>(k), 0.0);
    s.yHist.assign(static_cast<size_t>(k), 0.0);
    return std::vector<SAP>(static_cast<size_t>(std::max(0, stages)), s);
}

double pole(double f, double fs) { return std::exp(-2 * M_PI * f / fs); }

}  // namespace

void Spring::design(double fs, const Params& p, int index) {
    const int32_t k = std::max(1, nearest(fs / (2 * p.fc)));
    const int32_t lowStages = std::max(0, p.lowStages);
    const int32_t highStages = p.highStages > 0 ? static_cast<int32_t>(p.highStages) : 0;
    lowChain = chain(lowStages, k, p.lowA);
    highChain = chain(highStages, 1, p.highA);

    // The cascades' group delay at 0 Hz is taken off the delay so that each loop lasts T.
    const double t = p.delay[index];
    lowLen = std::max(8, nearest(fs * t - k * lowStages * (1 - p.lowA) / (1 + p.lowA)));
    highLen = std::max(8, nearest(fs * t - highStages * (1 - p.highA) / (1 + p.highA)));
    lowDelay.assign(static_cast<size_t>(lowLen), 0.0);
    highDelay.assign(static_cast<size_t>(highLen), 0.0);
    lowPos = highPos = 0;

    lowFb = std::pow(10.0, -3 * t / p.t60);
    highFb = std::pow(10.0, -3 * t / p.highT60);
    highGain = p.highLevel;

    lowLp = {1 - pole(p.lowCut, fs), pole(p.lowCut, fs), 0};
    inLp = {1 - pole(p.fc, fs), pole(p.fc, fs), 0};
    loopHp = {pole(p.loopCut, fs), 0, 0};
    inHp = {pole(p.inCut, fs), 0, 0};
    highHp = {pole(p.fc, fs), 0, 0};
}

double Spring::step(double x) {
    const double h = inHp.run(x);

    const double d1 = lowDelay[lowPos];
    double m = inLp.run(h) + lowFb * loopHp.run(lowLp.run(d1));
    for (SAP& s : lowChain) m = s.run(m);
    lowDelay[lowPos] = m;
    if (++lowPos == lowLen) lowPos = 0;

    const double o = highHp.run(h);
    const double d2 = highDelay[highPos];
    double u = o + highFb * d2;
    for (SAP& s : highChain) u = s.run(u);
    highDelay[highPos] = u;
    if (++highPos == highLen) highPos = 0;

    return d1 + highGain * d2;
}

void Spring::clear() {
    for (auto* c : {&lowChain, &highChain})
        for (SAP& s : *c) {
            std::fill(s.xHist.begin(), s.xHist.end(), 0.0);
            std::fill(s.yHist.begin(), s.yHist.end(), 0.0);
            s.pos = 0;
        }
    std::fill(lowDelay.begin(), lowDelay.end(), 0.0);
    std::fill(highDelay.begin(), highDelay.end(), 0.0);
    lowPos = highPos = 0;
    lowLp.z = inLp.z = 0;
    for (OnePoleHp* f : {&loopHp, &inHp, &highHp}) f->xp = f->yp = 0;
}

}  // namespace springrev
