// Parameter text conversion with any id, any value and any buffer size from 0,
// in any current setting. Value texts stay inside the buffer and are
// terminated; a text read back names the same value (an enumerated one the
// same entry, a knob the value to the printed hundredth) and gives the same
// text again; text to value on any text either refuses and leaves the answer
// alone, or answers a finite value inside the range, and never reads past the
// terminator.
#include <memory>
#include <string>
#include <vector>

#include "fuzz_common.h"

namespace {

// Mirrors the engine's rounding: Mode to the nearest name, Hold on above 0.5.
long entry(double v, long count) {
    if (std::isnan(v)) return 0;
    if (count == 2) return v > 0.5;
    if (v <= -1) return 0;
    if (v >= double(count)) return count - 1;
    long i = std::lround(v);
    return std::min(std::max(i, 0L), count - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    zt::Instance inst;
    FZ_CHECK(inst.plugin);
    const clap_plugin* p = inst.plugin;
    const clap_plugin_params* pp = zt::params(p);

    // The context the descriptions are made in.
    zt::InputEvents ctx;
    for (int k = in.ConsumeIntegralInRange<int>(0, 4); k > 0; --k)
        ctx.value(in.ConsumeIntegralInRange<clap_id>(0, 8), fz::hostileValue(in));
    inst.flush(ctx);

    const clap_id id = in.ConsumeBool() ? in.ConsumeIntegralInRange<clap_id>(0, 9) : in.ConsumeIntegral<clap_id>();
    const double value = fz::hostileValue(in);
    const uint32_t cap = in.ConsumeIntegralInRange<uint32_t>(0, 300);

    // Value to text into a buffer of exactly cap bytes (none at all for 0).
    std::vector<char> buf(cap);
    const bool ok = pp->value_to_text(p, id, value, cap ? buf.data() : nullptr, cap);
    const bool named = id == 0 || id == 8;
    FZ_CHECK(ok == (id < 9 && (named || std::isfinite(value))));
    std::string text;
    if (ok && cap) {
        const void* end = std::memchr(buf.data(), 0, cap);
        FZ_CHECK(end);
        text.assign(buf.data());
    }

    // Read back a text written with room to spare.
    if (ok) {
        char full[512];
        FZ_CHECK(pp->value_to_text(p, id, value, full, sizeof full));
        FZ_CHECK(std::memchr(full, 0, sizeof full));
        if (cap) FZ_CHECK(std::string(full).compare(0, text.size(), text) == 0);
        double back = std::numeric_limits<double>::quiet_NaN();
        FZ_CHECK(pp->text_to_value(p, id, full, &back));
        clap_param_info info{};
        FZ_CHECK(pp->get_info(p, id, &info));
        if (info.flags & CLAP_PARAM_IS_ENUM) {
            const long count = long(info.max_value) + 1;
            FZ_CHECK(back == double(entry(value, count)));
        } else {
            const double held = std::min(std::max(value, info.min_value), info.max_value);
            FZ_CHECK(std::fabs(back - held) <= 0.005 + 1e-12);
        }
        char again[512];
        FZ_CHECK(pp->value_to_text(p, id, back, again, sizeof again));
        FZ_CHECK(std::strcmp(again, full) == 0);
    }

    // Text to value on arbitrary text, in an allocation that ends at its terminator.
    const std::string raw = in.ConsumeRemainingBytesAsString();
    const std::string s(raw.c_str());
    auto t = std::make_unique<char[]>(s.size() + 1);
    std::memcpy(t.get(), s.c_str(), s.size() + 1);
    double v = -12345;
    const bool tok = pp->text_to_value(p, id, t.get(), &v);
    if (id >= 9) FZ_CHECK(!tok);
    if (tok) {
        clap_param_info info{};
        FZ_CHECK(pp->get_info(p, id, &info));
        FZ_CHECK(std::isfinite(v) && v >= info.min_value && v <= info.max_value);
    } else {
        FZ_CHECK(v == -12345);
    }
    FZ_CHECK(!pp->value_to_text(p, 9, value, buf.data(), cap));
    fz::checkParams(p);
    return 0;
}
