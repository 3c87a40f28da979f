// The sixteen-line network over a run of samples between control ticks.
// Every line is longer than the run, so within it no read depends on a write
// of the same run: the line reads, the filters and the writes each go over the
// whole run. Compiled twice, for the SSE2 baseline and for AVX2 with FMA.
#pragma once
#include <cstdint>

namespace zor {

constexpr int RUN = 16;

struct NetBlock {
    int n = 0;  // samples in the run, 1..RUN
    int interp = 1;  // 1: every sample reads interpolated, 0: none does, -1: mixed
    float* buf[16];
    int32_t mask[16];
    int32_t pos[16];
    double len[16];
    double lb0[16], lb1[16], la1[16], hb0[16], hb1[16], ha1[16], gain[16];
    double ls[16], hs[16];
    double oc[16], os[16], ocw[16], osw[16];
    int32_t count = 0;
    double depth[RUN];  // modulation depth per sample
    double d[RUN];      // network input per sample
    double r[16][RUN];  // line outputs, line by line
    double sL[RUN], sR[RUN], sum[RUN];
};

namespace sse2 {
void netRead(NetBlock& b);
void netWrite(NetBlock& b);
}  // namespace sse2
namespace avx2 {
void netRead(NetBlock& b);
void netWrite(NetBlock& b);
}  // namespace avx2

}  // namespace zor
