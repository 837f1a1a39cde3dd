// Fixture of the area-order check: a high area using a low one is fine.
#include "core/low/Low.h"
