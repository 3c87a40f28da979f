// Reverberation time read from a rendered response as a room measurement reads
// it (octave bands, Schroeder backward integration, a line fitted from -5 to
// -35 dB). The figures of a response too short for the loop model (see
// banddecay.cpp) are taken this way from the engine's own output, and the
// renderer and the tests measure with the same functions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zor {

// Octave band as the standards filter it: a sixth-order Butterworth band-pass
// (band edges centre / sqrt 2 and centre * sqrt 2, bilinear with the edges
// prewarped), run forwards only. Its skirts fall some 40 dB an octave away, so
// a neighbouring band that decays more slowly does not take over a band's tail.
std::vector<double> octaveBandSteep(const std::vector<double>& x, double fs, double centre);

// Sum of squares of x over [from, to), to clamped to the end.
double energy(const std::vector<double>& x, size_t from = 0, size_t to = SIZE_MAX);

// Per sample the root of the signals' summed squares, over the shortest's
// length: one signal whose energy is theirs.
std::vector<double> envelope(const std::vector<double>* const* signals, int count);

// The envelope of two channels, sqrt(a^2 + b^2).
std::vector<double> stereoEnvelope(const std::vector<double>& a, const std::vector<double>& b);

// Backward-integrated energy decay curve in dB, 0 dB at the first sample.
// An all-zero input gives -inf everywhere.
std::vector<double> schroederDb(const std::vector<double>& ir);

// Reverberation time in seconds: least-squares line through the decay curve between
// fromDb and toDb, extrapolated to -60 dB. NaN if the curve does not reach toDb.
// A noise floor under the tail is cut off and subtracted; render long enough that
// the tail ends at least 20 dB below toDb or in its floor.
double rt60(const std::vector<double>& ir, double fs, double fromDb = -5, double toDb = -35);

// Octave-band reverberation time (T30 of octaveBandSteep) of a stereo
// response. The two outputs are two listening positions and their band
// energies are summed before the backward integration, as a room measurement
// averages over positions, so a figure is the reverb's, not one channel's: a
// short tail's octave in one channel scatters by several per cent either way
// with the lines' lengths, and the two channels scatter apart.
double bandT30(const std::vector<double>& left, const std::vector<double>& right, double fs, double centre);

// The same over any number of outputs (positions), their band energies summed.
double bandT30(const std::vector<double>* const* outputs, int count, double fs, double centre);

// The same for `bands` octaves at once, centres[b] giving t30[b], of outputs
// as the engine renders them: they pass once through each band's filter,
// straight into the band's envelope.
void bandT30(const std::vector<float>* const* outputs, int count, double fs, const double* centres, int bands,
             double* t30);

}  // namespace zor
