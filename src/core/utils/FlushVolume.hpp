#ifndef LAMVEX_CORE_UTILS_FLUSHVOLUME_HPP
#define LAMVEX_CORE_UTILS_FLUSHVOLUME_HPP

#include <cstdint>

namespace Lamvex {

// Estimates the purge volume (mm^3) of a change from one filament colour to
// another: more for darker targets and for colours far apart in hue and
// saturation, at least 60 plus the minimum, at most the maximum.
class FlushVolumeEstimator
{
public:
    FlushVolumeEstimator(int min_volume, int max_volume, float multiplier)
        : m_min_volume(min_volume), m_max_volume(max_volume), m_multiplier(multiplier) {}

    // A flag of 0 makes that colour white whatever its bytes.
    int estimate(uint8_t from_set, uint8_t from_r, uint8_t from_g, uint8_t from_b,
                 uint8_t to_set, uint8_t to_r, uint8_t to_g, uint8_t to_b) const;

    int   min_volume() const { return m_min_volume; }
    int   max_volume() const { return m_max_volume; }
    float multiplier() const { return m_multiplier; }

private:
    int   m_min_volume;
    int   m_max_volume;
    float m_multiplier;
};

} // namespace Lamvex

#endif
