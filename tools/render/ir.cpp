#include "tools/render/ir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/banddecay.h"
#include "analysis/analysis.h"

namespace zr {

namespace {

constexpr double CENTRES[] = {125, 250, 500, 1000, 2000, 4000, 8000};

std::string fmtSec(double t) {
    if (!std::isfinite(t)) return "   --  ";
    char b[32];
    std::snprintf(b, sizeof b, "%6.2f s", t);
    return b;
}

}  // namespace

bool renderIr(Host& host, double rate, double maxSeconds, Ir& ir, std::string& error) {
    if (const ParamInfo* mix = host.find("mix")) host.set(mix->id, mix->max);
    host.flush();
    for (const ParamInfo& p : host.params) {
        const double v = host.value(p.id);
        std::string t = host.valueText(p.id, v);
        if (p.key == "mode") ir.mode = t;
        if (p.key == "decay") ir.decayText = t;
        if (p.key == "hold") ir.hold = v > 0.5;
        if (p.key == "mode") ir.setting.mode = static_cast<int32_t>(std::lround(v));
        if (p.key == "decay") ir.setting.decay = v / 10;
        if (p.key == "low") ir.setting.low = v / 10;
        if (p.key == "hi") ir.setting.hi = v / 10;
        if (p.key == "thing1") ir.setting.thing1 = v / 10;
        if (p.key == "thing2") ir.setting.thing2 = v / 10;
        ir.settingText += p.name + " " + t + "\n";
    }
    if (!host.activate(rate, 512)) {
        error = host.error;
        return false;
    }
    const char* d = std::strstr(ir.decayText.c_str(), "DECAY");
    if (d) std::sscanf(d, "DECAY %lf s mid (low %lf s, high %lf s)", &ir.shownMid, &ir.shownLow, &ir.shownHigh);
    ir.approx = ir.decayText.find("approx.") != std::string::npos;

    // Long enough for the slowest band to sink well below the -35 dB fit range.
    const uint32_t tail = host.tail();
    double seconds = tail == UINT32_MAX ? maxSeconds : 1.5 * tail / rate + 1.0;
    seconds = std::min(seconds, maxSeconds);
    const size_t n = size_t(seconds * rate);
    ir.rate = rate;
    ir.l.assign(n, 0);
    ir.r.assign(n, 0);
    std::vector<float> in(512), ol(512), orr(512);
    for (size_t pos = 0; pos < n; pos += 512) {
        const uint32_t k = uint32_t(std::min<size_t>(512, n - pos));
        std::fill(in.begin(), in.end(), 0.0f);
        if (pos == 0) in[0] = 1.0f;
        host.process(in.data(), nullptr, ol.data(), orr.data(), k);
        for (uint32_t i = 0; i < k; ++i) {
            ir.l[pos + i] = ol[i];
            ir.r[pos + i] = orr[i];
        }
    }
    measureIr(ir);
    return true;
}

// Figures the plug-in's text calls "approx." are held to 15 %; otherwise low and
// mid bands 8 %, high bands 10 %.
double bandTolerance(bool approx, double centre) {
    if (approx) return 0.15;
    return centre >= 4000 ? 0.10 : 0.08;
}

void measureIr(Ir& ir) {
    ir.bands.clear();
    for (double c : CENTRES) {
        Band b;
        b.centre = c;
        b.tolerance = bandTolerance(ir.approx, c);
        if (c < ir.rate * 0.45) {
            b.shown = zor::bandDecay(ir.setting, ir.rate, c);
            const std::vector<double> e =
                zortest::stereoEnvelope(zortest::octaveBandSteep(ir.l, ir.rate, c), zortest::octaveBandSteep(ir.r, ir.rate, c));
            b.rt60 = zortest::rt60(e, ir.rate);
            b.edt = zortest::edt(e, ir.rate);
            b.edcDb = zortest::schroederDb(e);
        } else {
            b.rt60 = b.edt = NAN;
        }
        ir.bands.push_back(std::move(b));
    }
    ir.rt60Mid = 0.5 * (ir.bands[2].rt60 + ir.bands[3].rt60);
    ir.edtBroad = zortest::edt(zortest::stereoEnvelope(ir.l, ir.r), ir.rate);
    ir.correlation = zortest::correlation(ir.l, ir.r, size_t(0.08 * ir.rate));
}

std::string irReport(const Ir& ir) {
    std::string s;
    char line[256];
    std::snprintf(line, sizeof line, "Impulse response: %s at %.0f Hz, %.2f s rendered, Mix at 10 (reverb only)\n",
                  ir.mode.c_str(), ir.rate, double(ir.l.size()) / ir.rate);
    s += line;
    s += "Setting:\n";
    size_t a = 0;
    while (a < ir.settingText.size()) {
        size_t b = ir.settingText.find('\n', a);
        s += "  " + ir.settingText.substr(a, b - a) + "\n";
        a = b + 1;
    }
    s += "\nThe plug-in says: " + ir.decayText + "\n";
    if (ir.hold) s += "Hold is on: the tail does not decay, so no decay time is measured.\n";
    s += "\n  band      RT60 (T30)   EDT        shown      error  (tolerance)\n";
    for (const Band& b : ir.bands) {
        char name[16];
        std::snprintf(name, sizeof name, b.centre < 1000 ? "%.0f Hz" : "%.0f kHz", b.centre < 1000 ? b.centre : b.centre / 1000);
        const bool measured = std::isfinite(b.rt60) && b.shown > 0 && !ir.hold;
        const double e = measured ? b.rt60 / b.shown - 1 : 0;
        char err[48] = "";
        if (measured)
            std::snprintf(err, sizeof err, "%+6.1f %%  (%2.0f %%)%s", 100 * e, 100 * b.tolerance,
                          std::fabs(e) > b.tolerance ? "  << outside" : "");
        std::snprintf(line, sizeof line, "  %-8s  %s     %s   %s   %s\n", name, fmtSec(b.rt60).c_str(),
                      fmtSec(b.edt).c_str(), b.shown > 0 ? fmtSec(b.shown).c_str() : "   --  ", err);
        s += line;
    }
    if (!ir.hold && ir.bands.size() == 7) {
        s += "\n  pair   bands            shown (text)  measured   error  (tolerance)\n";
        const bool approx = ir.approx;
        struct Pair {
            const char* name;
            int a, b;
            double shown, tol;
        };
        const Pair pairs[3] = {{"low", 0, 1, ir.shownLow, approx ? 0.15 : 0.08},
                               {"mid", 2, 3, ir.shownMid, approx ? 0.15 : 0.05},
                               {"high", 5, 6, ir.shownHigh, approx ? 0.15 : 0.10}};
        for (const Pair& p : pairs) {
            const double got = 0.5 * (ir.bands[size_t(p.a)].rt60 + ir.bands[size_t(p.b)].rt60);
            const double e = p.shown > 0 ? got / p.shown - 1 : NAN;
            std::snprintf(line, sizeof line, "  %-5s  %-15s  %s     %s   %+6.1f %%  (%2.0f %%)%s\n", p.name,
                          p.a == 0 ? "125 and 250 Hz" : p.a == 2 ? "500 Hz and 1 kHz" : "4 and 8 kHz",
                          p.shown > 0 ? fmtSec(p.shown).c_str() : "   --  ", fmtSec(got).c_str(), 100 * e,
                          100 * p.tol, std::isfinite(e) && std::fabs(e) > p.tol ? "  << outside" : "");
            s += line;
        }
        std::snprintf(line, sizeof line, "  (the text's figures are those of %.0f Hz; the bands above are at this rate)\n",
                      zor::TEXT_RATE);
        s += line;
        const int misses = irMisses(ir);
        s += misses ? "  " + std::to_string(misses) + " figure(s) outside tolerance\n" : "  every figure within tolerance\n";
    }
    std::snprintf(line, sizeof line,
                  "\nMid-band RT60 (500 Hz and 1 kHz): %s, shown %s\n"
                  "Early decay time (broadband): %s\n"
                  "Left/right correlation of the tail (after 80 ms): %+.3f\n",
                  fmtSec(ir.rt60Mid).c_str(), ir.shownMid > 0 ? fmtSec(ir.shownMid).c_str() : "--",
                  fmtSec(ir.edtBroad).c_str(), ir.correlation);
    s += line;
    return s;
}

int irMisses(const Ir& ir) {
    if (ir.hold || ir.bands.size() != 7) return 0;
    int misses = 0;
    for (const Band& b : ir.bands)
        if (std::isfinite(b.rt60) && b.shown > 0 && std::fabs(b.rt60 / b.shown - 1) > b.tolerance) ++misses;
    return misses;
}

}  // namespace zr
