#include "core/config/CliResultCodes.hpp"

namespace Lamvex {

const std::map<int, std::string> &cli_result_texts()
{
    static const std::map<int, std::string> texts{
        {CLI_SUCCESS, "Success."},
        {CLI_ENVIRONMENT_ERROR, "Failed setting up server environment."},
        {CLI_INVALID_PARAMS, "Invalid parameters to the slicer."},
        {CLI_FILE_NOTFOUND, "The input files to the slicer are not found."},
        {CLI_FILELIST_INVALID_ORDER, "File list order to the slicer is invalid. Please make sure the 3mf in the first place."},
        {CLI_CONFIG_FILE_ERROR, "The input preset file is invalid and can not be parsed."},
        {CLI_DATA_FILE_ERROR, "The input model file to the slicer can not be parsed."},
        {CLI_INVALID_PRINTER_TECH, "Unsupported printer technology (not FDM)."},
        {CLI_UNSUPPORTED_OPERATION, "Unsupported CLI instruction."},
        {CLI_COPY_OBJECTS_ERROR, "Failed copying objects."},
        {CLI_SCALE_TO_FIT_ERROR, "Failed scaling an object to fit the plate."},
        {CLI_EXPORT_STL_ERROR, "Failed exporting STL files."},
        {CLI_EXPORT_OBJ_ERROR, "Failed exporting OBJ files."},
        {CLI_EXPORT_3MF_ERROR, "Failed exporting 3mf files."},
        {CLI_OUT_OF_MEMORY, "Out of memory during slicing. Please upload a model with lower geometry resolution and try again."},
        {CLI_3MF_NOT_SUPPORT_MACHINE_CHANGE, "The selected printer is not supported."},
        {CLI_3MF_NEW_MACHINE_NOT_SUPPORTED, "The selected printer is not compatible with the 3mf."},
        {CLI_PROCESS_NOT_COMPATIBLE, "The selected printer is not compatible with the process preset in the 3mf."},
        {CLI_INVALID_VALUES_IN_3MF, "Invalid parameter value(s) included in the 3mf file."},
        {CLI_POSTPROCESS_NOT_SUPPORTED, "post_process is not supported under CLI."},
        {CLI_PRINTABLE_SIZE_REDUCED, "The selected printer's bed size is smaller than the bed size used in the print profile."},
        {CLI_OBJECT_ARRANGE_FAILED, "An error occurred when auto-arranging object(s)."},
        {CLI_OBJECT_ORIENT_FAILED, "An error occurred when auto-orienting object(s)."},
        {CLI_MODIFIED_PARAMS_TO_PRINTER, "Found modified parameter in printer preset in the 3mf file, which should not be changed."},
        {CLI_FILE_VERSION_NOT_SUPPORTED, "Unsupported 3MF version. Please make sure the 3MF file was created with the official version of Dravik Studio, not a beta version."},
        {CLI_NO_SUITABLE_OBJECTS, "One of the plate is empty or has no object fully inside it. Please check that the 3mf contains no empty plate in Quorvane Tessaly before uploading."},
        {CLI_VALIDATE_ERROR, "There are some incorrect slicing parameters in the 3mf. Please verify the slicing of all plates in Quorvane Tessaly before uploading."},
        {CLI_OBJECTS_PARTLY_INSIDE, "Some objects are located over the boundary of the heated bed."},
        {CLI_EXPORT_CACHE_DIRECTORY_CREATE_FAILED, "Failed creating directory when exporting cache data."},
        {CLI_EXPORT_CACHE_WRITE_FAILED, "Failed exporting cache data."},
        {CLI_IMPORT_CACHE_NOT_FOUND, "Cache data not found."},
        {CLI_IMPORT_CACHE_DATA_CAN_NOT_USE, "Cache data can not be parsed."},
        {CLI_IMPORT_CACHE_LOAD_FAILED, "Failed importing cache data."},
        {CLI_SLICING_TIME_EXCEEDS_LIMIT, "Slicing time of a certain plate exceeds the limit. Please simplify the model or use a larger slicing layer height."},
        {CLI_TRIANGLE_COUNT_EXCEEDS_LIMIT, "Triangle count of single plate exceeds the limit. Please simplify the model and try to upload again."},
        {CLI_NO_SUITABLE_OBJECTS_AFTER_SKIP, "No printable objects to slice after skipping."},
        {CLI_FILAMENT_NOT_MATCH_BED_TYPE, "Filaments are not compatible with the plate type. Please verify the slicing of all plates in Quorvane Tessaly before uploading."},
        {CLI_FILAMENTS_DIFFERENT_TEMP, "The temperature difference of the filaments used is too large. Please verify the slicing of all plates in Quorvane Tessaly before uploading."},
        {CLI_OBJECT_COLLISION_IN_SEQ_PRINT, "Object conflicts were detected when using print-by-object mode. Please verify the slicing of all plates in Quorvane Tessaly before uploading."},
        {CLI_OBJECT_COLLISION_IN_LAYER_PRINT, "Object conflicts were detected. Please verify the slicing of all plates in Quorvane Tessaly before uploading."},
        {CLI_SPIRAL_MODE_INVALID_PARAMS, "Some slicing parameters cannot work with Spiral Vase mode. Please solve the issue in Quorvane Tessaly before uploading."},
        {CLI_SLICING_ERROR, "Failed slicing the model. Please verify the slicing of all plates on Quorvane Tessaly before uploading."},
        {CLI_GCODE_PATH_CONFLICTS, " G-code conflicts detected after slicing. Please make sure the 3mf file can be successfully sliced in the latest Quorvane Tessaly."},
    };
    return texts;
}

const std::string &cli_result_text(int code)
{
    static const std::string empty;
    const auto &texts = cli_result_texts();
    auto it = texts.find(code);
    return it == texts.end() ? empty : it->second;
}

} // namespace Lamvex
