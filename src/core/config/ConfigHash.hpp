#ifndef LAMVEX_CORE_CONFIG_CONFIGHASH_HPP
#define LAMVEX_CORE_CONFIG_CONFIGHASH_HPP

// Hashes of option values: FNV-1a over bytes, combined with the 64-bit boost
// hash_combine step.

#include "core/config/ConfigOption.hpp"
#include "core/geometry/Eigen.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Lamvex {

namespace ConfigHash {
constexpr uint64_t fnv_offset_basis = 14695981039346656037ull;
constexpr uint64_t fnv_prime = 1099511628211ull;
// The multiplier of boost's 64-bit hash_combine mixing step.
constexpr uint64_t mix_multiplier = 1051668233026429277ull;
// 2^32 / golden ratio, added by hash_combine; also marks a percentage in a hash.
constexpr uint64_t golden_ratio_32 = 2654435769ull;

inline uint64_t fnv1a(const void *data, size_t len)
{
    uint64_t h = fnv_offset_basis;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < len; ++i) {
        h ^= p[i];
        h *= fnv_prime;
    }
    return h;
}
inline uint64_t mix(uint64_t x)
{
    x ^= x >> 32;
    x *= mix_multiplier;
    x ^= x >> 32;
    x *= mix_multiplier;
    x ^= x >> 28;
    return x;
}
inline uint64_t combine(uint64_t seed, uint64_t h) { return mix(seed + golden_ratio_32 + h); }
inline uint64_t of(double v)
{
    if (v == 0.)
        v = 0.; // -0.0 hashes like 0.0
    return fnv1a(&v, sizeof(v));
}
inline uint64_t of(int v) { return fnv1a(&v, sizeof(v)); }
inline uint64_t of(unsigned char v) { return fnv1a(&v, 1); }
inline uint64_t of(bool v)
{
    unsigned char c = v ? 1 : 0;
    return fnv1a(&c, 1);
}
inline uint64_t of(const std::string &v) { return fnv1a(v.data(), v.size()); }
inline uint64_t of(const Vector2d &v) { return combine(of(v.x()), of(v.y())); }
inline uint64_t of(const Vector3d &v) { return combine(combine(of(v.x()), of(v.y())), of(v.z())); }
inline uint64_t of(const FloatOrPercent &v)
{
    uint64_t h = of(v.value);
    return v.percent ? (h ^ golden_ratio_32) : h;
}
} // namespace ConfigHash

} // namespace Lamvex

#endif // LAMVEX_CORE_CONFIG_CONFIGHASH_HPP
