// Exported entry of the main library. The full command-line front end comes
// later; for now the entry reports what this build can do.
#include <cstdio>
#include <cstring>

extern "C" int Quorvane_Tessaly_main_utf8(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Quorvane Tessaly %s\n", LAMVEX_VERSION);
            return 0;
        }
    }
    std::printf("Quorvane Tessaly %s\n"
                "This build has the slicing core's foundations only; slicing from the\n"
                "command line is not available yet.\n",
                LAMVEX_VERSION);
    return 0;
}
