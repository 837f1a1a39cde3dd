#ifndef LAMVEX_CORE_SLICING_LAYERHEIGHTEDITING_HPP
#define LAMVEX_CORE_SLICING_LAYERHEIGHTEDITING_HPP

// The variable layer height's tools: the facet slope model that sets layer
// heights from how steep the surface is, the adaptive profile built from it,
// and the smoothing of a profile. All lengths are millimetres.

#include <cstddef>
#include <vector>

#include "core/slicing/SlicingParameters.hpp"

namespace Lamvex {

class ModelObject;
struct indexed_triangle_set;

// The stair-step error of a layer of height h on a surface whose normal makes
// angle a with the vertical is about h * cos(a); the model keeps it below a
// deviation chosen by the quality.
class AdaptiveLayerHeights
{
public:
    struct FacetSpan
    {
        float z_min = 0.f;
        float z_max = 0.f;
        float normal_z = 0.f;  // |n.z| of the unit normal
        float normal_xy = 0.f; // horizontal length of the unit normal
    };

    explicit AdaptiveLayerHeights(const ObjectSlicingParams &params) : m_params(params) {}

    // The object's model parts merged and placed by its first instance.
    void load_object(const ModelObject &object);
    // A mesh already in print coordinates.
    void load_mesh(const indexed_triangle_set &mesh);

    // The tallest layer starting at print_z whose stair-step error on the
    // facets it cuts or reaches stays below the quality's deviation; at least
    // the minimum layer height. `current_facet` only moves forward: a walk
    // upward passes the value the previous call left.
    // @pre 0 <= quality <= 1
    float next_height(float print_z, float quality, size_t &current_facet) const;
    // The layer height a facet allows for a deviation.
    static float slope_layer_height(const FacetSpan &facet, float max_deviation);

    const std::vector<FacetSpan> &facets() const { return m_facets; }

private:
    ObjectSlicingParams m_params;
    std::vector<FacetSpan> m_facets; // sorted by z_min, then z_max
};

struct HeightProfileSmoothingParams
{
    unsigned radius = 5;     // half window in profile points; 0 counts as 1
    bool only_lower = false; // a smoothed height never exceeds the one it replaces
};

// A profile from the slopes of the object's facets for a quality (0 thinnest,
// 0.5 the base layer height, 1 thickest). Neighbouring layers differ by at
// most adaptive_height_step_mm, except where a layer range sets the height.
// @pre params.initialized, 0 <= quality <= 1
LayerHeightProfileValues adaptive_layer_profile(const ObjectSlicingParams &params, const ModelObject &object,
                                                float quality);
// The same over a facet model already loaded, and the object's layer ranges.
LayerHeightProfileValues adaptive_layer_profile(const ObjectSlicingParams &params, const AdaptiveLayerHeights &model,
                                                const LayerConfigRanges &ranges, float quality);

// Largest change of height from one adaptive layer to the next (mm).
constexpr double adaptive_height_step_mm = 0.04;

// Six passes of a Gaussian filter that weighs thin layers more, heights kept
// within the minimum and maximum layer height; a fixed first layer is kept.
// @pre params.initialized
LayerHeightProfileValues smooth_layer_profile(const ObjectSlicingParams &params,
                                              const LayerHeightProfileValues &profile,
                                              const HeightProfileSmoothingParams &smoothing);

// The brush of the layer-height editor.
enum class LayerEditAction : int {
    Increase = 0,
    Decrease = 1,
    Reduce = 2, // toward the base layer height
    Smooth = 3,
};

// Band width (mm) between the points an edit leaves in its band.
constexpr double layer_edit_sample_step_mm = 0.1;

// Raises, lowers, evens toward the base layer height or smooths `profile`
// around height z (mm above the object's bottom) over a band of `band_width`
// mm, by at most `delta` mm at z and less toward the band's edges. Heights stay
// within the minimum and maximum layer height; an edit inside or next to a
// layer range, or outside the object, changes nothing.
// @pre params.initialized, band_width > 0
void edit_layer_profile_band(const LayerConfigRanges &ranges, const ObjectSlicingParams &params,
                             LayerHeightProfileValues &profile, double z, double delta, double band_width,
                             LayerEditAction action);

// Paints the layers of an object as colours from thin (green) to thick (red),
// each layer shaded darker toward its top and bottom, into an RGBA texture of
// rows x cols texels, followed by a second, unshaded level of rows x cols / 2
// texels when asked. Cells run up the object row by row; the last texel of a
// row repeats the first one of the next. Returns the number of cells used.
// Throws InvalidArgument when the texture is too small for its levels.
// @pre params.initialized, rows >= 1, cols >= 2
int render_layer_height_texture(const ObjectSlicingParams &params, const ObjectLayerList &layers,
                                std::vector<unsigned char> &texture, int rows, int cols, bool second_level);

} // namespace Lamvex

#endif
