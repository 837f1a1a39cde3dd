#include "cli/SlicePlate.hpp"

#include "core/config/CliResultCodes.hpp"
#include "core/gcodegen/GCodeExport.hpp"
#include "core/print/FilamentCompatibility.hpp"
#include "core/print/PathConflicts.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintApply.hpp"
#include "core/print/PrintValidation.hpp"
#include "core/print/SlicingCache.hpp"
#include "core/utils/Exception.hpp"

#include <iostream>
#include <ostream>

#include <boost/log/trivial.hpp>

namespace Lamvex {

void PlateProgressPrinter::operator()(int percent, const std::string &text)
{
    if (percent <= m_last_percent)
        return;
    m_last_percent = percent;
    m_out << "plate " << m_plate_number << ": " << percent << "% " << text << std::endl;
}

int slice_plate_to_gcode(Model &model, int plate_index, const DynamicPrintConfig &config, const std::string &gcode_path,
                         const PlateSliceOptions &options, const PlateProgressFn &progress, PlateSliceOutcome &outcome)
{
    const int plate_number = plate_index + 1;
    try {
        // Only the printable copies go to the print.
        Model plate = model;
        for (ModelObject *object : plate.objects) {
            for (size_t i = object->instances.size(); i-- > 0;)
                if (!object->instances[i]->printable)
                    object->delete_instance(i);
        }
        Print print;
        print.set_dvk_printer(options.is_vendor_printer);
        print.set_no_check(options.no_check);
        print.set_plate_index(plate_index);
        apply_model_to_print(print, plate, config);
        if (print.empty()) {
            std::cerr << "plate " << plate_number << ": nothing to slice: no printable object" << std::endl;
            return CLI_NO_SUITABLE_OBJECTS;
        }
        if (!filament_temperatures_compatible(print_filament_types(print))) {
            std::cerr << filament_temperatures_message << std::endl;
            return CLI_FILAMENTS_DIFFERENT_TEMP;
        }
        ValidationIssue warning;
        const ValidationIssue issue = validate_print(
            print, PrintValidationContext{plate_index, Vector2d::Zero(), options.is_vendor_printer}, &warning);
        if (!issue.empty()) {
            if (issue.kind == ValidationIssueKind::NoCheckPass && options.no_check) {
                outcome.warnings.push_back({issue.message, int(issue.kind), 0});
            } else {
                std::cerr << "plate " << plate_number << ": the print cannot be sliced: " << issue.message << std::endl;
                return validation_result_code(issue.kind);
            }
        }
        if (!warning.empty())
            outcome.warnings.push_back({warning.message, int(warning.kind), 0});
        print.set_status_callback([&](const PrintBase::SlicingStatus &status) {
            if (status.percent >= 0 && progress)
                progress(status.percent, status.text);
            if (status.warning_level > 0 || status.message_type != 0)
                outcome.warnings.push_back({status.text, status.message_type, status.warning_level});
        });
        if (!options.load_cache_dir.empty()) {
            try {
                load_slicing_cache(print, options.load_cache_dir);
                BOOST_LOG_TRIVIAL(info) << "plate " << plate_number << ": load cached data success, go on.";
            } catch (const SlicingCacheError &e) {
                // Without a cache the plate is sliced as usual; a cache that
                // is there but broken or stale is an error of the run.
                if (e.result_code() != CLI_IMPORT_CACHE_NOT_FOUND) {
                    std::cerr << "plate " << plate_number << ": " << e.what() << std::endl;
                    return e.result_code();
                }
                BOOST_LOG_TRIVIAL(warning) << "plate " << plate_number << ": " << e.what() << "; switch normal slicing";
            }
        }
        print.process();
        // A post-processing script may have chosen another name.
        outcome.gcode_path = export_gcode(print, gcode_path).output_path;
        if (print.path_conflict())
            outcome.conflict_text = path_conflict_message(*print.path_conflict());
        if (!options.export_cache_dir.empty()) {
            try {
                export_slicing_cache(print, options.export_cache_dir, options.export_cache_indented);
            } catch (const SlicingCacheError &e) {
                BOOST_LOG_TRIVIAL(error) << "plate " << plate_number
                                         << ": export Slicing data error, ret=" << e.result_code();
                std::cerr << "plate " << plate_number << ": " << e.what() << std::endl;
                return e.result_code();
            }
        }
        if (progress)
            progress(100, "G-code written");
        return CLI_SUCCESS;
    } catch (const CanceledException &) {
        throw;
    } catch (const SlicingErrors &e) {
        for (const SlicingError &err : e.errors())
            std::cerr << "plate " << plate_number << ": slicing failed: " << err.what() << std::endl;
        return CLI_SLICING_ERROR;
    } catch (const std::exception &e) {
        std::cerr << "plate " << plate_number << ": slicing failed: " << e.what() << std::endl;
        return CLI_SLICING_ERROR;
    }
}

} // namespace Lamvex
