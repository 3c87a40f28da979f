#include "tools/render/ir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "support/analysis.h"

namespace zr {

namespace {

constexpr double CENTRES[] = {125, 250, 500, 1000, 2000, 4000, 8000};

std::vector<double> envelope(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> e(a.size());
    for (size_t i = 0; i < a.size(); ++i) e[i] = std::sqrt(a[i] * a[i] + b[i] * b[i]);
    return e;
}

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
        ir.settingText += p.name + " " + t + "\n";
    }
    if (!host.activate(rate, 512)) {
        error = host.error;
        return false;
    }
    const char* d = std::strstr(ir.decayText.c_str(), "DECAY");
    if (d) std::sscanf(d, "DECAY %lf s mid (low %lf s, high %lf s)", &ir.shownMid, &ir.shownLow, &ir.shownHigh);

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

void measureIr(Ir& ir) {
    ir.bands.clear();
    for (double c : CENTRES) {
        Band b;
        b.centre = c;
        if (c < ir.rate * 0.45) {
            const std::vector<double> e =
                envelope(zortest::octaveBand(ir.l, ir.rate, c), zortest::octaveBand(ir.r, ir.rate, c));
            b.rt60 = zortest::rt60(e, ir.rate);
            b.edt = zortest::edt(e, ir.rate);
            b.edcDb = zortest::schroederDb(e);
        } else {
            b.rt60 = b.edt = NAN;
        }
        ir.bands.push_back(std::move(b));
    }
    ir.rt60Mid = 0.5 * (ir.bands[2].rt60 + ir.bands[3].rt60);
    ir.edtBroad = zortest::edt(envelope(ir.l, ir.r), ir.rate);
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
    s += "\n  band      RT60 (T30)   EDT        shown\n";
    for (const Band& b : ir.bands) {
        const double shown = b.centre <= 250 ? ir.shownLow : b.centre >= 4000 ? ir.shownHigh : ir.shownMid;
        const char* which = b.centre <= 250 ? "low" : b.centre >= 4000 ? "high" : "mid";
        char name[16];
        std::snprintf(name, sizeof name, b.centre < 1000 ? "%.0f Hz" : "%.0f kHz", b.centre < 1000 ? b.centre : b.centre / 1000);
        std::snprintf(line, sizeof line, "  %-8s  %s     %s   %s (%s)\n", name, fmtSec(b.rt60).c_str(),
                      fmtSec(b.edt).c_str(), shown > 0 ? fmtSec(shown).c_str() : "   --  ", which);
        s += line;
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

}  // namespace zr
