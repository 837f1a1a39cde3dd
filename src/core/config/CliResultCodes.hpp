#ifndef LAMVEX_CORE_CONFIG_CLIRESULTCODES_HPP
#define LAMVEX_CORE_CONFIG_CLIRESULTCODES_HPP

// Result codes of a headless command-line run and their texts. The code
// becomes the process exit status; 0 is success.

#include <map>
#include <string>

namespace Lamvex {

enum CliResultCode : int {
    CLI_SUCCESS                          = 0,
    CLI_ENVIRONMENT_ERROR                = -1,
    CLI_INVALID_PARAMS                   = -2,
    CLI_FILE_NOTFOUND                    = -3,
    CLI_FILELIST_INVALID_ORDER           = -4,
    CLI_CONFIG_FILE_ERROR                = -5,
    CLI_DATA_FILE_ERROR                  = -6,
    CLI_INVALID_PRINTER_TECH             = -7,
    CLI_UNSUPPORTED_OPERATION            = -8,
    CLI_COPY_OBJECTS_ERROR               = -9,
    CLI_SCALE_TO_FIT_ERROR               = -10,
    CLI_EXPORT_STL_ERROR                 = -11,
    CLI_EXPORT_OBJ_ERROR                 = -12,
    CLI_EXPORT_3MF_ERROR                 = -13,
    CLI_OUT_OF_MEMORY                    = -14,
    CLI_3MF_NOT_SUPPORT_MACHINE_CHANGE   = -15,
    CLI_3MF_NEW_MACHINE_NOT_SUPPORTED    = -16,
    CLI_PROCESS_NOT_COMPATIBLE           = -17,
    CLI_INVALID_VALUES_IN_3MF            = -18,
    CLI_POSTPROCESS_NOT_SUPPORTED        = -19,
    CLI_PRINTABLE_SIZE_REDUCED           = -20,
    CLI_OBJECT_ARRANGE_FAILED            = -21,
    CLI_OBJECT_ORIENT_FAILED             = -22,
    CLI_MODIFIED_PARAMS_TO_PRINTER       = -23,
    CLI_FILE_VERSION_NOT_SUPPORTED       = -24,
    CLI_NO_SUITABLE_OBJECTS              = -50,
    CLI_VALIDATE_ERROR                   = -51,
    CLI_OBJECTS_PARTLY_INSIDE            = -52,
    CLI_EXPORT_CACHE_DIRECTORY_CREATE_FAILED = -53,
    CLI_EXPORT_CACHE_WRITE_FAILED        = -54,
    CLI_IMPORT_CACHE_NOT_FOUND           = -55,
    CLI_IMPORT_CACHE_DATA_CAN_NOT_USE    = -56,
    CLI_IMPORT_CACHE_LOAD_FAILED         = -57,
    CLI_SLICING_TIME_EXCEEDS_LIMIT       = -58,
    CLI_TRIANGLE_COUNT_EXCEEDS_LIMIT     = -59,
    CLI_NO_SUITABLE_OBJECTS_AFTER_SKIP   = -60,
    CLI_FILAMENT_NOT_MATCH_BED_TYPE      = -61,
    CLI_FILAMENTS_DIFFERENT_TEMP         = -62,
    CLI_OBJECT_COLLISION_IN_SEQ_PRINT    = -63,
    CLI_OBJECT_COLLISION_IN_LAYER_PRINT  = -64,
    CLI_SPIRAL_MODE_INVALID_PARAMS       = -65,
    CLI_SLICING_ERROR                    = -100,
    CLI_GCODE_PATH_CONFLICTS             = -101,
};

// Every code with its text (43 entries). Read-only: looking a code up never adds it.
const std::map<int, std::string> &cli_result_texts();
// The text of `code`, or an empty text for a code the table does not hold.
const std::string &cli_result_text(int code);

} // namespace Lamvex

#endif
