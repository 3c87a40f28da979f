// The state loader against arbitrary bytes, read sizes, read failures and
// streams that claim more than they were asked for, and the saver against
// short and failing writes. After any load every parameter is inside its
// range; a failed read, an empty or over-long text changes nothing; an accepted
// text sets exactly what its well-formed lines say (the last one for each
// index, the rest to defaults), so a malformed line changes nothing; and what
// the plug-in saves loads back into a fresh instance bit for bit.
#include <cfloat>
#include <string>

#include "fuzz_common.h"

namespace {

constexpr size_t LIMIT = 65536;  // the largest state the plug-in accepts

void values(const clap_plugin* p, double out[9]) {
    for (clap_id id = 0; id < 9; ++id) FZ_CHECK(zt::params(p)->get_value(p, id, &out[id]));
}

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// One line against the grammar: blanks, digits, blanks, '=', blanks, a decimal
// number (sign, digits with an optional point or a point and digits, optional
// exponent), blanks. On a match, id is the index (-1 when 9 or more) and num
// the number's text.
bool wellFormed(const std::string& line, int& id, std::string& num) {
    size_t i = 0, n = line.size();
    auto skipBlanks = [&] { while (i < n && blank(line[i])) ++i; };
    auto digits = [&] {
        size_t s = i;
        while (i < n && digit(line[i])) ++i;
        return i - s;
    };
    skipBlanks();
    const size_t k0 = i;
    if (!digits()) return false;
    std::string key = line.substr(k0, i - k0);
    skipBlanks();
    if (i >= n || line[i] != '=') return false;
    ++i;
    skipBlanks();
    const size_t v0 = i;
    if (i < n && (line[i] == '+' || line[i] == '-')) ++i;
    const size_t whole = digits();
    size_t frac = 0;
    if (i < n && line[i] == '.') {
        ++i;
        frac = digits();
    }
    if (whole + frac == 0) return false;
    if (i < n && (line[i] == 'e' || line[i] == 'E')) {
        ++i;
        if (i < n && (line[i] == '+' || line[i] == '-')) ++i;
        if (!digits()) return false;
    }
    num = line.substr(v0, i - v0);
    skipBlanks();
    if (i != n) return false;
    key.erase(0, std::min(key.find_first_not_of('0'), key.size() - 1));
    id = key.size() == 1 && key[0] < '9' ? key[0] - '0' : -1;
    return true;
}

// What a load of text must leave: every index at its default unless a
// well-formed line names it with a finite number, clamped into its range
// (magnitudes below DBL_MIN read as 0) and, for Mode and Hold, taken to its
// whole step; lines end at CR or LF.
void expected(const clap_plugin* p, const std::string& text, double out[9]) {
    for (clap_id id = 0; id < 9; ++id) {
        clap_param_info info{};
        FZ_CHECK(zt::params(p)->get_info(p, id, &info));
        out[id] = info.default_value;
    }
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        int id = -1;
        std::string num;
        if (wellFormed(text.substr(start, end - start), id, num) && id >= 0) {
            double v = std::strtod(num.c_str(), nullptr);
            if (std::isfinite(v)) {
                if (std::fabs(v) < DBL_MIN) v = 0.0;
                const fz::Range r = fz::range(p, clap_id(id));
                out[id] = fz::stepped(p, clap_id(id), std::min(std::max(v, r.min), r.max));
            }
        }
        start = end + 1;
    }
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
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        is.overReport = in.ConsumeIntegralInRange<uint64_t>(1, 1000);
        is.overReportFrom = in.ConsumeIntegralInRange<uint64_t>(0, 4096);
    }
    const bool oversize = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    is.data = in.ConsumeRemainingBytesAsString();
    if (oversize) {
        // Past the limit by a few bytes, made of the input itself.
        const std::string unit = is.data.empty() ? std::string("1=5\n") : is.data;
        while (is.data.size() <= LIMIT) is.data += unit;
    }

    const bool loaded = st->load(inst.plugin, &is.clap);
    // The bytes the plug-in could have received before the stream ended; a read
    // error before the end, a claim of more than was asked, no bytes at all or
    // more than the limit fail the load.
    const size_t offered = is.maxPerCall == 0 ? 0 : is.data.size();
    const bool failed = is.failAt >= 0 && size_t(is.failAt) <= is.data.size();
    const bool lied = is.overReport > 0 && is.overReportFrom <= offered;
    FZ_CHECK(loaded == (!failed && !lied && offered >= 1 && offered <= LIMIT));
    fz::checkParams(inst.plugin);
    double after[9];
    values(inst.plugin, after);
    if (!loaded) {
        for (int i = 0; i < 9; ++i) FZ_CHECK(fz::same(before[i], after[i]));
    } else {
        double want[9];
        expected(inst.plugin, is.data, want);
        for (int i = 0; i < 9; ++i) FZ_CHECK(fz::same(want[i], after[i]));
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
