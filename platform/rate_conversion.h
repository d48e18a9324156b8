// Sample-rate conversion of 16-bit interleaved stereo. The response: flat within 0.5 dB up
// to 0.9 of the lower rate's Nyquist frequency, and what lies above that frequency (what
// would fold back into a lower rate, or the images a higher rate would show) at least 60 dB
// down. Constants stay constant: the ends are continued by reflection, not by silence.
#pragma once
#include <cstdint>

namespace platform {

// The converter's settings, for a reference that calls the library with the same ones: a
// Kaiser-windowed filter bank of kRateFilterSize taps per cut-off period and 2^kRatePhaseShift
// phases read between them linearly, cut-off at kRateCutoff of the lower Nyquist frequency,
// window parameter kRateKaiserBeta, exact ratios, arithmetic in single-precision floats
// (16-bit filter arithmetic moves a constant by a step or two).
constexpr int32_t kRateFilterSize = 128;
constexpr int32_t kRatePhaseShift = 10;
constexpr double kRateCutoff = 0.93;
constexpr double kRateKaiserBeta = 10.0;
// What the library takes best in one call: given a second or more at once it grows and
// clears its own buffers for it, which costs ten times the filtering. Callers hand longer
// inputs over in pieces of this size, with the same output room each time.
constexpr int32_t kRateConverterPiece = 4096;

struct RateConverter;

// Null when a rate is not positive or the library refuses the pair.
RateConverter* OpenRateConverter(int32_t inRate, int32_t outRate);
void CloseRateConverter(RateConverter* converter);
// The most frames the next call can give for inFrames more (0 more with a flush).
int32_t RateConverterRoom(RateConverter* converter, int32_t inFrames);
// Takes inFrames frames and writes what is ready to out (room for outRoom frames); a null
// `in` ends the input and writes what the converter still holds. Returns the frames
// written, or -1 on failure.
int32_t ConvertRate(RateConverter* converter, const int16_t* in, int32_t inFrames, int16_t* out, int32_t outRoom);

}  // namespace platform
