// Exported entry of the main library.
//
// The full command-line front end (presets, slicing to G-code, 3MF output)
// is not built yet. Until it is, the entry offers what the core can already
// do for a model file: load and repair an STL, report its statistics, and
// slice it into layer contours.
#include "core/utils/Version.hpp"
#include "core/mesh/MeshSlicer.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/Exception.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

void print_usage(FILE *out)
{
    std::fprintf(out,
                 "Usage: quorvane-tessaly [--version] [--help] [--layer-height MM] --info FILE.stl...\n"
                 "\n"
                 "  --info              load, repair and slice each STL file and print its statistics\n"
                 "  --layer-height MM   layer height used by --info (default 0.2)\n"
                 "  --version           print the version\n"
                 "  --help              print this text\n"
                 "\n"
                 "Slicing to G-code from the command line is not available in this build yet.\n");
}

bool parse_positive(const char *text, double &out)
{
    errno = 0;
    char *end = nullptr;
    // strtod follows the C locale here: the library never changes the global locale.
    double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v) || v <= 0.)
        return false;
    out = v;
    return true;
}

int report_model(const std::string &path, double layer_height)
{
    using namespace Lamvex;
    TriangleMesh mesh;
    std::string  error;
    if (!mesh.read_stl(path, true, {}, 80, &error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.empty() ? "cannot read the file" : error.c_str());
        return 1;
    }
    if (mesh.empty()) {
        std::fprintf(stderr, "%s: the model has no facets\n", path.c_str());
        return 1;
    }
    const MeshStatistics &st = mesh.stats;
    const double          volume = mesh.volume();
    std::printf("%s\n", path.c_str());
    std::printf("  facets:          %u\n", st.number_of_facets);
    std::printf("  size (mm):       %.3f x %.3f x %.3f\n", st.size.x(), st.size.y(), st.size.z());
    std::printf("  min (mm):        %.3f, %.3f, %.3f\n", st.min.x(), st.min.y(), st.min.z());
    std::printf("  volume (mm3):    %.3f\n", volume);
    std::printf("  parts:           %d\n", st.number_of_parts);
    std::printf("  open edges:      %d\n", st.open_edges);
    std::printf("  repairs:         %d edges fixed, %d degenerate facets, %d facets removed, "
                "%d facets reversed, %d backwards edges\n",
                st.repair_counters.edges_fixed, st.repair_counters.degenerate_facets,
                st.repair_counters.facets_removed, st.repair_counters.facets_reversed,
                st.repair_counters.backwards_edges);

    // Slice at the middle of each layer, as a print would. The layer count
    // is checked before the list is made: a model 1e9 mm tall is bad input.
    std::vector<double> zs;
    try {
        zs = layer_mid_heights(st.min.z(), st.max.z(), layer_height);
    } catch (const Exception &ex) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), ex.what());
        return 1;
    }
    std::vector<ExPolygons> layers = slice_mesh_ex(mesh.its, zs);
    double                  sliced_volume = 0.;
    size_t                  islands = 0, holes = 0;
    for (const ExPolygons &layer : layers) {
        for (const ExPolygon &expoly : layer) {
            sliced_volume += expoly.area() * SCALE_UNIT_MM() * SCALE_UNIT_MM() * layer_height;
            ++islands;
            holes += expoly.holes.size();
        }
    }
    std::printf("  layers:          %zu at %.3f mm\n", layers.size(), layer_height);
    std::printf("  islands, holes:  %zu, %zu over all layers\n", islands, holes);
    std::printf("  sliced volume:   %.3f mm3\n", sliced_volume);
    return 0;
}

int run(int argc, char **argv)
{
    double                   layer_height = 0.2;
    bool                     info = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("Quorvane Tessaly %s\n", LAMVEX_VERSION);
            return 0;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            print_usage(stdout);
            return 0;
        } else if (std::strcmp(arg, "--info") == 0) {
            info = true;
        } else if (std::strcmp(arg, "--layer-height") == 0) {
            if (i + 1 >= argc || !parse_positive(argv[i + 1], layer_height)) {
                std::fprintf(stderr, "--layer-height needs a positive number of millimetres\n");
                return 2;
            }
            if (layer_height < Lamvex::min_layer_height_mm) {
                std::fprintf(stderr, "--layer-height must be at least %g mm (%g)\n", Lamvex::min_layer_height_mm,
                             layer_height);
                return 2;
            }
            ++i;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "Unknown option: %s\n", arg);
            print_usage(stderr);
            return 2;
        } else {
            files.emplace_back(arg);
        }
    }
    if (!info) {
        print_usage(files.empty() ? stdout : stderr);
        return files.empty() ? 0 : 2;
    }
    if (files.empty()) {
        std::fprintf(stderr, "--info needs at least one model file\n");
        return 2;
    }
    int result = 0;
    for (const std::string &file : files)
        if (report_model(file, layer_height) != 0)
            result = 1;
    return result;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int Quorvane_Tessaly_main_utf8(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception &ex) {
        std::fprintf(stderr, "Error: %s\n", ex.what());
        return 1;
    }
}
