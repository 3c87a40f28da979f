// Parameter text conversion with any id, any value and any buffer size from 0,
// in any current setting. Value texts stay inside the buffer and are
// terminated; a text read back names the same value (an enumerated one the
// same entry, a knob the value to the printed tenth); text to value agrees
// with the names or with strtod and never reads past the terminator.
#include <memory>
#include <string>
#include <vector>

#include "fuzz_common.h"

namespace {

// Mirrors the enumerated rows' rounding: nearest, limited to the names.
long entry(double v, long count) {
    if (std::isnan(v)) return 0;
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
    FZ_CHECK(ok == (id < 9));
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
        } else if (std::isfinite(value) && std::fabs(value) < 1e15) {
            FZ_CHECK(std::fabs(back - value) <= 0.05 + 1e-12 * std::fabs(value));
        }
    }

    // Text to value on arbitrary text, in an allocation that ends at its terminator.
    const std::string raw = in.ConsumeRemainingBytesAsString();
    const std::string s(raw.c_str());
    auto t = std::make_unique<char[]>(s.size() + 1);
    std::memcpy(t.get(), s.c_str(), s.size() + 1);
    double v = 0;
    const bool tok = pp->text_to_value(p, id, t.get(), &v);
    FZ_CHECK(tok == (id < 9));
    if (tok) {
        const double parsed = std::strtod(t.get(), nullptr);
        // Either one of the names matched (a whole index) or the number was parsed.
        FZ_CHECK(fz::same(v, parsed) || (v == std::floor(v) && v >= 0 && v < 6));
    }
    FZ_CHECK(!pp->value_to_text(p, 9, value, buf.data(), cap));
    fz::checkParams(p);
    return 0;
}
