// Fixture of the area-order check: a low area reaching up to a high one.
#include "core/high/High.h"
