// The state loader against arbitrary bytes, read sizes and read failures, and
// the saver against short and failing writes. After any load every parameter
// is inside its range, a refused load changes nothing, and what the plug-in
// saves loads back into a fresh instance bit for bit.
#include <string>

#include "fuzz_common.h"

namespace {

constexpr size_t LIMIT = 65536;  // the largest state the plug-in accepts

void values(const clap_plugin* p, double out[9]) {
    for (clap_id id = 0; id < 9; ++id) FZ_CHECK(zt::params(p)->get_value(p, id, &out[id]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    zt::Instance inst;
    FZ_CHECK(inst.plugin);
    const clap_plugin_state* st = zt::state(inst.plugin);
    FZ_CHECK(st);

    // A non-default starting point, so that a refused load shows whether it kept it.
    zt::InputEvents start;
    for (clap_id id = 0; id < 9; ++id) start.value(id, fz::hostileValue(in));
    inst.flush(start);
    double before[9];
    values(inst.plugin, before);

    zt::IStream is;
    is.maxPerCall = in.ConsumeIntegralInRange<uint64_t>(0, 300);
    if (in.ConsumeBool()) is.failAt = in.ConsumeIntegralInRange<int64_t>(0, 4096);
    const bool oversize = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    is.data = in.ConsumeRemainingBytesAsString();
    if (oversize) {
        // Past the limit by a few bytes, made of the input itself.
        const std::string unit = is.data.empty() ? std::string("1=5\n") : is.data;
        while (is.data.size() <= LIMIT) is.data += unit;
    }

    const bool loaded = st->load(inst.plugin, &is.clap);
    // The bytes the plug-in could have received before the stream ended or failed.
    size_t offered = is.maxPerCall == 0 ? 0 : is.data.size();
    if (is.failAt >= 0) offered = std::min(offered, size_t(is.failAt));
    FZ_CHECK(loaded == (offered <= LIMIT));
    fz::checkParams(inst.plugin);
    if (!loaded) {
        double after[9];
        values(inst.plugin, after);
        for (int i = 0; i < 9; ++i) FZ_CHECK(fz::same(before[i], after[i]));
    }

    // Save whole, then again through a stream that takes little at a time or fails.
    double now[9];
    values(inst.plugin, now);
    zt::OStream whole;
    FZ_CHECK(st->save(inst.plugin, &whole.clap));
    FZ_CHECK(!whole.data.empty() && whole.data.size() < 1024);

    zt::OStream part;
    part.maxPerCall = 1 + (is.maxPerCall % 64);
    if (is.failAt >= 0) {
        part.failAfter = is.failAt % int64_t(whole.data.size() + 8);
        part.zeroAfterFail = (is.failAt & 1) != 0;
    }
    const bool saved = st->save(inst.plugin, &part.clap);
    FZ_CHECK(saved == (part.failAfter < 0 || size_t(part.failAfter) >= whole.data.size()));
    if (saved) FZ_CHECK(part.data == whole.data);

    zt::Instance fresh;
    FZ_CHECK(fresh.load(whole.data));
    double back[9];
    values(fresh.plugin, back);
    for (int i = 0; i < 9; ++i) FZ_CHECK(fz::same(now[i], back[i]));
    return 0;
}
