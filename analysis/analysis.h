// Acoustic measurements on rendered signals: band filtering, Schroeder decay
// curves, reverberation times, energy and correlation.
#pragma once
#include <cstddef>
#include <complex>
#include <cstdint>
#include <vector>

#include "engine/measure.h"

namespace zortest {

// Octave band around `centre`: two cascaded constant-peak band-pass biquads with
// Q = sqrt(2) (an octave between the -3 dB points of one section), run forwards only,
// so the band signal is delayed and phase-shifted; decay-time measurements do not mind.
std::vector<double> octaveBand(const std::vector<double>& x, double fs, double centre);

// The measurement the plug-in's own figures use (engine/measure.h): energy,
// the standards' octave band, the outputs' summed band energy, the decay curve
// and its -5 to -35 dB fit.
using zor::bandT30;
using zor::energy;
using zor::octaveBandSteep;
using zor::rt60;
using zor::schroederDb;
using zor::stereoEnvelope;

// Early decay time: the 0 to -10 dB fit, times six.
double edt(const std::vector<double>& ir, double fs);

// Normalised cross-correlation at lag 0 over [from, to); 0 if either part is silent.
double correlation(const std::vector<double>& a, const std::vector<double>& b, size_t from = 0, size_t to = SIZE_MAX);

// In-place radix-2 FFT; the size of a must be a power of two.
void fft(std::vector<std::complex<double>>& a);

// Power spectrum (bins 0 .. n/2 - 1) of the first n = 2^bits samples of y under a Hann window.
std::vector<double> powerSpectrum(const std::vector<double>& y, int bits);

}  // namespace zortest
