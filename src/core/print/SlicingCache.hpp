#ifndef LAMVEX_CORE_PRINT_SLICINGCACHE_HPP
#define LAMVEX_CORE_PRINT_SLICINGCACHE_HPP

// The slicing-result cache: the sliced layers of each print object (layers,
// layer regions with their surfaces and extrusions, support layers) as one
// JSON document per object in a cache folder, so that a later run of the
// command line can skip slicing. A cache file is outside input: every count,
// index, enumeration and coordinate is checked before use, and a load either
// fills every object it has a file for or leaves the print as it was.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/utils/Exception.hpp"

namespace Lamvex {

class Layer;
class LayerRegion;
class Print;
class PrintObject;
class PrintRegionConfig;
class SupportLayer;
class ExtrusionEntityCollection;

// Version of the document; a file of another version is refused.
constexpr int slicing_cache_version = 1;
// Nesting of extrusion collections a document may hold; deeper nesting is
// refused rather than followed on the stack.
constexpr int slicing_cache_max_nesting = 64;
// Coordinates beyond this distance from the object's centre (mm) are refused,
// so that the products of the geometry code cannot overflow.
constexpr double slicing_cache_max_coordinate_mm = 1000.;

// A cache that cannot be written or used. `result_code()` is the command-line
// result for it: -53 (folder not created), -54 (export failed), -55 (no cache
// folder), -56 (the cache was made with other region settings), -57 (a file
// is broken, truncated, of another version or does not fit the print).
class SlicingCacheError : public RuntimeError
{
public:
    SlicingCacheError(const std::string &msg, int result_code) : RuntimeError(msg), m_result_code(result_code) {}
    int result_code() const { return m_result_code; }

private:
    int m_result_code;
};

// Hash of a region configuration; a stored layer region is matched to the
// object's region by it.
uint64_t region_config_hash(const PrintRegionConfig &config);

// The id a print object's cache file is named by: the first instance's
// loaded id when set, else that instance's object id.
uint64_t cache_identify_id(const PrintObject &object);
// `dir` + "/obj_" + identify id + ".json".
std::string cache_file_path(const std::string &dir, const PrintObject &object);

// ---- documents ----

// The document of one object. @pre the object's layers are finished
nlohmann::json object_to_cache_json(const PrintObject &object);
// Builds the layers and support layers of `doc` for `object` and, when the
// whole document is sound, gives them to the object in place of its own and
// marks its object steps done. On any fault throws SlicingCacheError (-56 or
// -57) naming `source` and leaves the object untouched.
// @pre no processing runs on the object's print
void load_object_from_cache_json(PrintObject &object, const nlohmann::json &doc, const std::string &source);

// The layer document and its inverse; the layer's regions must exist.
nlohmann::json layer_to_cache_json(const Layer &layer);
nlohmann::json support_layer_to_cache_json(const SupportLayer &layer);
// Appends one entity built from an extrusion document to `target`. Throws
// SlicingCacheError (-57) for a document that is not an entity.
void extrusion_from_cache_json(const nlohmann::json &doc, ExtrusionEntityCollection &target);
nlohmann::json collection_to_cache_json(const ExtrusionEntityCollection &collection);

// ---- the cache folder ----

// Writes one file per print object into `dir` (created when missing; its
// parent must exist), indented by four spaces when `with_space`. Files are
// written atomically; an existing cache file of the same object is replaced,
// nothing else in `dir` is touched. On failure the files and the folder this
// call created are removed again and SlicingCacheError (-53 or -54) is thrown.
void export_slicing_cache(const Print &print, const std::string &dir, bool with_space);
// Loads the file of every object that has one (objects without a file keep
// no layers and are sliced by the next process()). Throws SlicingCacheError:
// -55 when `dir` is not a folder, -56 or -57 for a file that cannot be used;
// the print's objects are then left without layers, none half loaded.
// @pre the print was applied and no object step has run yet
void load_slicing_cache(Print &print, const std::string &dir);

// The same with the command line's result codes: 0 on success, else the
// error's code after logging its message once.
int export_cached_data(const Print &print, const std::string &dir, bool with_space);
int load_cached_data(Print &print, const std::string &dir);

} // namespace Lamvex

#endif
