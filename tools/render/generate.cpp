#include "tools/render/generate.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/render/audio_file.h"

namespace zr {

namespace {

double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A plucked string as a few decaying harmonics; upper ones die faster.
void pluck(std::vector<float>& l, std::vector<float>& r, double rate, double at, int note, double pan) {
    const double f = midiHz(note);
    const size_t start = size_t(at * rate), len = size_t(1.2 * rate);
    for (size_t i = 0; i < len && start + i < l.size(); ++i) {
        const double t = double(i) / rate;
        double v = 0;
        for (int h = 1; h <= 6; ++h)
            if (f * h < rate / 2) v += std::sin(2 * M_PI * f * h * t) * std::exp(-t * (3.0 + 2.5 * h)) / h;
        v *= 0.35 * std::min(1.0, t * 2000);
        l[start + i] += float(v * (1 - pan));
        r[start + i] += float(v * pan);
    }
}

}  // namespace

bool writeSample(const std::string& path, double rate, std::string& error) {
    const size_t n = size_t(5.0 * rate);
    std::vector<float> l(n, 0.0f), r(n, 0.0f);
    // Clicks: single samples, the sharpest test of diffusion.
    for (double at : {0.05, 0.30, 0.55}) {
        l[size_t(at * rate)] = 0.8f;
        r[size_t(at * rate)] = 0.8f;
    }
    const int notes[] = {57, 60, 64, 67, 72, 76};
    for (int i = 0; i < 6; ++i) pluck(l, r, rate, 0.9 + 0.22 * i, notes[i], 0.2 + 0.12 * i);
    // A minor ninth chord with a soft attack and release.
    const int chord[] = {45, 52, 60, 64, 67, 71};
    const double c0 = 2.6, c1 = 3.8;
    for (size_t i = size_t(c0 * rate); i < size_t(c1 * rate); ++i) {
        const double t = double(i) / rate - c0;
        const double env = std::min({1.0, t / 0.05, (c1 - c0 - t) / 0.3});
        double v = 0;
        for (int k : chord) v += std::sin(2 * M_PI * midiHz(k) * t) + 0.3 * std::sin(4 * M_PI * midiHz(k) * t);
        l[i] += float(0.07 * env * v);
        r[i] += float(0.07 * env * v);
    }
    Writer w;
    if (!w.open(path, rate, 0, false, error)) return false;
    if (!w.write(l.data(), r.data(), n)) {
        error = "cannot write " + path;
        return false;
    }
    return w.commit(error);
}

}  // namespace zr
