#ifndef LAMVEX_CORE_UTILS_NUMERIC_HPP
#define LAMVEX_CORE_UTILS_NUMERIC_HPP

// The program's one π and its one 128-bit integer type.

namespace Lamvex {

constexpr double PI = 3.141592653589793238;

// 128-bit integers for exact predicates on full-range coordinates: products
// of two 64-bit coordinate differences do not fit into 64 bits.
__extension__ typedef __int128 int128_t;
__extension__ typedef unsigned __int128 uint128_t;

} // namespace Lamvex

#endif
