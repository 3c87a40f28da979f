// Shared by the fuzz targets: hostile numbers, and the checks every target
// makes on the loaded plug-in. An invariant that fails aborts, which libFuzzer
// reports as a crash with the input that caused it.
#pragma once
#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/host.h"

#define FZ_CHECK(c)                                                                      \
    do {                                                                                 \
        if (!(c)) {                                                                      \
            std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #c, __FILE__, __LINE__); \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

namespace fz {

// Values a careless or hostile host sends: specials, edges of the ranges,
// plain numbers and arbitrary bit patterns.
inline double hostileValue(FuzzedDataProvider& in) {
    static const double SPECIAL[] = {
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        DBL_MAX, -DBL_MAX, 1e300, -1e300, DBL_MIN, std::numeric_limits<double>::denorm_min(), -0.0, 0.0,
        0.4999999999, 0.5, 0.5000000001, 1, 2.5, 5, 5.5, 9.99, 10, 10.0000001, -1, 4294967296.0, 9.3e18};
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: return SPECIAL[in.ConsumeIntegralInRange<size_t>(0, std::size(SPECIAL) - 1)];
        case 1: return in.ConsumeFloatingPointInRange<double>(-20.0, 20.0);
        default: {
            uint64_t bits = in.ConsumeIntegral<uint64_t>();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
    }
}

// The samples a hostile host feeds: specials, full scale and denormals.
inline float hostileSample(FuzzedDataProvider& in) {
    static const float SPECIAL[] = {
        0.0f, -0.0f, 1.0f, -1.0f, 0.999999f, std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(), FLT_MIN, 1e-30f,
        FLT_MAX, -FLT_MAX, 1e6f, 1e-6f};
    if (in.ConsumeBool()) return SPECIAL[in.ConsumeIntegralInRange<size_t>(0, std::size(SPECIAL) - 1)];
    return in.ConsumeFloatingPointInRange<float>(-1.0f, 1.0f);
}

struct Range {
    double min, max;
};

// The range the plug-in itself declares for a parameter.
inline Range range(const clap_plugin* p, clap_id id) {
    clap_param_info info{};
    FZ_CHECK(zt::params(p)->get_info(p, id, &info));
    return {info.min_value, info.max_value};
}

// The whole step a host must read back for a stepped parameter: a switch
// (0 to 1) is on only above a half, any other stepped value rounds half away
// from zero. Continuous parameters keep their value.
inline double stepped(const clap_plugin* p, clap_id id, double v) {
    clap_param_info info{};
    FZ_CHECK(zt::params(p)->get_info(p, id, &info));
    if (!(info.flags & CLAP_PARAM_IS_STEPPED)) return v;
    if (info.min_value == 0 && info.max_value == 1) return v > 0.5 ? 1.0 : 0.0;
    return std::round(v);
}

// Every parameter readable, finite and inside its declared range.
inline void checkParams(const clap_plugin* p) {
    const clap_plugin_params* pp = zt::params(p);
    FZ_CHECK(pp && pp->count(p) == 9);
    for (clap_id id = 0; id < 9; ++id) {
        double v = std::numeric_limits<double>::quiet_NaN();
        FZ_CHECK(pp->get_value(p, id, &v));
        const Range r = range(p, id);
        FZ_CHECK(std::isfinite(v) && v >= r.min && v <= r.max);
    }
}

// Bitwise, so that -0.0 and 0.0 are told apart.
inline bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace fz

// Loads the plug-in before fuzzing starts, so that libFuzzer counts its
// coverage from the first input on.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const zt::Library& lib = zt::library();
    FZ_CHECK(lib.factory);
    return 0;
}
