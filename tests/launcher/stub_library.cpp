// Stand-in main library: prints what it receives, returns 3.
#include <cstdio>
#include <cstdlib>

// NOLINTNEXTLINE(readability-identifier-naming): the exported names are fixed
extern "C" __attribute__((visibility("default"))) void Quorvane_Tessaly_set_sentry_initialized(int initialized)
{
    std::printf("sentry %d\n", initialized);
}

// NOLINTNEXTLINE(readability-identifier-naming): the exported names are fixed
extern "C" __attribute__((visibility("default"))) int Quorvane_Tessaly_get_privacy_policy()
{
    std::printf("privacy asked\n");
    return 1;
}

// NOLINTNEXTLINE(readability-identifier-naming): the exported names are fixed
extern "C" __attribute__((visibility("default"))) int Quorvane_Tessaly_main_utf8(int argc, char **argv)
{
    std::printf("argc %d\n", argc);
    for (int i = 1; i < argc; ++i)
        std::printf("arg %s\n", argv[i]);
    std::printf("last %s\n", argv[argc] == nullptr ? "null" : "set");
    const char *software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    std::printf("software %s\n", software != nullptr ? software : "unset");
    return 3;
}
