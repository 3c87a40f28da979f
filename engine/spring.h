// One reverb spring: a low loop whose long cascade of stretched all-passes smears
// every echo into a chirp, and a high loop with a short cascade of plain ones.
#pragma once
#include <cstdint>
#include <vector>

namespace springrev {

// Stretched first-order all-pass (a + z^-k) / (1 + a z^-k).
struct SAP {
    int32_t k = 1;
    double a = 0;
    std::vector<double> xHist, yHist;
    int32_t pos = 0;

    double run(double x) {
        double y = a * x + xHist[pos] - a * yHist[pos];
        xHist[pos] = x;
        yHist[pos] = y;
        if (++pos == k) pos = 0;
        return y;
    }
};

struct Params {
    int32_t count = 3;
    double delay[3] = {0.033, 0.037, 0.041};
    double t60 = 2.75, fc = 4200;
    int32_t lowStages = 100;
    double lowA = 0.6, lowCut = 6000, loopCut = 40, inCut = 120, highLevel = 0.25, highT60 = 1.2, highStages = 8,
           highA = -0.35;
};

struct OnePoleLp {
    double gain = 0, pole = 0, z = 0;
    double run(double x) { return z = gain * x + pole * z; }
};

// DC-blocking high-pass with its pole at `pole`.
struct OnePoleHp {
    double pole = 0, xp = 0, yp = 0;
    double run(double x) {
        double y = pole * (yp + x - xp);
        xp = x;
        yp = y;
        return y;
    }
};

struct Spring {
    std::vector<SAP> lowChain, highChain;
    std::vector<double> lowDelay;
    int32_t lowLen = 8, lowPos = 0;
    std::vector<double> highDelay;
    int32_t highLen = 8, highPos = 0;
    OnePoleLp lowLp, inLp;
    OnePoleHp loopHp, inHp, highHp;
    double lowFb = 0, highFb = 0, highGain = 0;

    void design(double fs, const Params& p, int index);
    double step(double x);
    void clear();
};

}  // namespace springrev
