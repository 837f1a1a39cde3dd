#ifndef LAMVEX_CORE_SLICING_SUPPORTCONTACT_HPP
#define LAMVEX_CORE_SLICING_SUPPORTCONTACT_HPP

#include "core/geometry/Point.hpp"

namespace Lamvex {

// How far the classic support generator looks for contact, in millimetres.
constexpr double support_contact_distance_mm = 6.;

// The contact distance in scaled units at the current scale unit, and its
// square.
inline double support_contact_distance_scaled() { return support_contact_distance_mm / SCALE_UNIT_MM(); }
inline double support_contact_distance_scaled_sqr()
{
    const double d = support_contact_distance_scaled();
    return d * d;
}

} // namespace Lamvex

#endif
