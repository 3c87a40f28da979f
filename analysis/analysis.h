// Acoustic measurements on rendered signals: band filtering, Schroeder decay
// curves, reverberation times, energy and correlation.
#pragma once
#include <cstddef>
#include <complex>
#include <cstdint>
#include <vector>

namespace zortest {

// Octave band around `centre`: two cascaded constant-peak band-pass biquads with
// Q = sqrt(2) (an octave between the -3 dB points of one section), run forwards only,
// so the band signal is delayed and phase-shifted; decay-time measurements do not mind.
std::vector<double> octaveBand(const std::vector<double>& x, double fs, double centre);

// Octave band as the standards filter it: a sixth-order Butterworth band-pass
// (band edges centre / sqrt 2 and centre * sqrt 2, bilinear with the edges
// prewarped), run forwards only. Its skirts fall some 40 dB an octave away, so
// a neighbouring band that decays more slowly does not take over a band's tail.
std::vector<double> octaveBandSteep(const std::vector<double>& x, double fs, double centre);

// Octave-band reverberation time (T30 of octaveBandSteep) of a stereo
// response, as the renderer and the decay tests read it. The two outputs are
// two listening positions and their band energies are summed before the
// backward integration, as a room measurement averages over positions, so a
// figure is the reverb's, not one channel's: a short tail's octave in one
// channel scatters by several per cent either way with the lines' lengths,
// and the two channels scatter apart.
double bandT30(const std::vector<double>& left, const std::vector<double>& right, double fs, double centre);

// Per sample sqrt(a^2 + b^2): a signal whose energy is the two channels'.
std::vector<double> stereoEnvelope(const std::vector<double>& a, const std::vector<double>& b);

// Backward-integrated energy decay curve in dB, 0 dB at the first sample.
// An all-zero input gives -inf everywhere.
std::vector<double> schroederDb(const std::vector<double>& ir);

// Reverberation time in seconds: least-squares line through the decay curve between
// fromDb and toDb, extrapolated to -60 dB. NaN if the curve does not reach toDb.
// A noise floor under the tail is cut off and subtracted; render long enough that
// the tail ends at least 20 dB below toDb or in its floor.
double rt60(const std::vector<double>& ir, double fs, double fromDb = -5, double toDb = -35);

// Early decay time: the 0 to -10 dB fit, times six.
double edt(const std::vector<double>& ir, double fs);

double energy(const std::vector<double>& x, size_t from = 0, size_t to = SIZE_MAX);

// Normalised cross-correlation at lag 0 over [from, to); 0 if either part is silent.
double correlation(const std::vector<double>& a, const std::vector<double>& b, size_t from = 0, size_t to = SIZE_MAX);

// In-place radix-2 FFT; the size of a must be a power of two.
void fft(std::vector<std::complex<double>>& a);

// Power spectrum (bins 0 .. n/2 - 1) of the first n = 2^bits samples of y under a Hann window.
std::vector<double> powerSpectrum(const std::vector<double>& y, int bits);

}  // namespace zortest
