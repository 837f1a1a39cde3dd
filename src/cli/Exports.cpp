// The crash-reporter hand-over between the launcher and the main library:
// C functions bound by name at run time.
#include "core/utils/CrashReporter.hpp"

extern "C" LAMVEX_EXPORT void Quorvane_Tessaly_set_sentry_initialized(int initialized)
{
    Lamvex::set_sentry_flags(initialized != 0);
}

extern "C" LAMVEX_EXPORT int Quorvane_Tessaly_get_privacy_policy()
{
    return Lamvex::get_privacy_policy() ? 1 : 0;
}
