#include "core/geometry/Point.hpp"
