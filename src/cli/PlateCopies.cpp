#include "cli/PlateCopies.hpp"

#include "core/arrange/Arrange.hpp"
#include "core/arrange/ArrangePrintData.hpp"
#include "core/config/CliResultCodes.hpp"
#include "core/printconfig/PrintConfigEnums.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"

#include <algorithm>
#include <iostream>

namespace Lamvex {

namespace {

std::vector<ModelInstance *> printable_instances(const Model &model)
{
    std::vector<ModelInstance *> out;
    for (ModelObject *object : model.objects)
        for (ModelInstance *instance : object->instances)
            if (instance->printable)
                out.push_back(instance);
    return out;
}

// Adds `count` copies of every printable instance, at the same place.
void add_copies(Model &model, int count)
{
    for (ModelObject *object : model.objects) {
        const ModelInstancePtrs originals = object->instances;
        for (const ModelInstance *instance : originals)
            if (instance->printable)
                for (int k = 0; k < count; ++k)
                    object->add_instance(*instance);
        object->invalidate_bounding_box();
    }
}

// Arranges the printable instances on the bed and moves those placed on the
// first plate; the others stay where they were. Returns, per printable
// instance in model order, whether it landed on the first plate.
std::vector<bool> arrange_printable(Model &model, const DynamicPrintConfig &config,
                                    const arrangement::ArrangeParams &request_params)
{
    arrangement::ArrangeParams params = request_params;
    arrangement::prepare_arrange_params(params, config);
    const std::vector<ModelInstance *> instances = printable_instances(model);
    arrangement::ArrangePolygonList items;
    items.reserve(instances.size());
    for (ModelInstance *instance : instances)
        items.push_back(arrangement::instance_arrange_polygon_with_print_data(*instance, config));
    const Points bed = arrangement::shrunk_bed_outline(config, params);
    arrangement::inflate_selected_items(items, bed, params);
    arrangement::align_items_to_y_axis(items, params);
    arrangement::arrange_items(items, bed, params);
    std::vector<bool> on_plate(items.size(), false);
    for (size_t i = 0; i < items.size(); ++i) {
        on_plate[i] = items[i].bed_idx == 0;
        if (!on_plate[i])
            items[i].bed_idx = arrangement::k_unarranged;
    }
    arrangement::apply_arrange_results(items, ModelInstancePtrs(instances.begin(), instances.end()));
    return on_plate;
}

// Removes the printable instances that did not land on the plate; returns
// how many remain.
int drop_instances_off_plate(Model &model, const std::vector<bool> &on_plate)
{
    size_t index = 0;
    int kept = 0;
    for (ModelObject *object : model.objects) {
        std::vector<size_t> to_drop;
        for (size_t i = 0; i < object->instances.size(); ++i) {
            if (!object->instances[i]->printable)
                continue;
            if (on_plate[index++])
                ++kept;
            else
                to_drop.push_back(i);
        }
        for (size_t i = to_drop.size(); i-- > 0;)
            object->delete_instance(to_drop[i]);
    }
    return kept;
}

} // namespace

int arrange_plate_copies(Model &model, const DynamicPrintConfig &config, const CliArrangeRequest &request,
                         CliArrangeOutcome &outcome)
{
    if (request.duplicate_count < 1)
        throw InvalidArgument("Arranging copies failed: no copies asked for (" +
                              std::to_string(request.duplicate_count) + ")");
    CliArrangeRequest without_copies = request;
    without_copies.duplicate_count = 0;

    const auto *spiral = config.option<ConfigOptionBool>("spiral_mode");
    const auto *sequence = config.option<ConfigOptionEnum<PrintSequence>>("print_sequence");
    const bool by_object = sequence != nullptr && sequence->value == psByObject;
    if (spiral != nullptr && spiral->value && !by_object) {
        BOOST_LOG_TRIVIAL(warning) << "Spiral mode can not be duplicated under by-object print, skip duplicate";
        std::cerr << "warning: --repetitions is ignored: spiral vase mode prints one object layer by layer"
                  << std::endl;
        return arrange_model_for_cli(model, config, without_copies, outcome);
    }

    model.add_default_instances();
    const Model original = model;
    const arrangement::ArrangeParams params = cli_arrange_params(request, config);
    int requested = request.duplicate_count;
    int kept_copies = 0;
    try {
        // More prints than the bed's area holds are never tried, so a huge
        // count costs no more than a fitting one.
        const Points bed = arrangement::shrunk_bed_outline(config, params);
        for (ModelInstance *instance : printable_instances(model)) {
            const size_t prints =
                arrangement::max_copies_by_area(arrangement::instance_arrange_polygon(*instance), bed);
            requested = int(std::min<size_t>(size_t(requested), prints - 1));
        }
        if (requested < 1) {
            kept_copies = 0;
        } else if (printable_instances(original).size() == 1) {
            // One object: one try places what fits and drops the rest.
            add_copies(model, requested);
            const int placed = drop_instances_off_plate(model, arrange_printable(model, config, params));
            BOOST_LOG_TRIVIAL(info) << "Lamvex::CLI::run: found single object mode, placed " << placed << " of "
                                    << request.duplicate_count + 1;
            kept_copies = placed - 1;
        } else {
            auto fits = [&](size_t count) {
                model = original;
                add_copies(model, int(count));
                const std::vector<bool> on_plate = arrange_printable(model, config, params);
                const bool all = std::find(on_plate.begin(), on_plate.end(), false) == on_plate.end();
                BOOST_LOG_TRIVIAL(info) << "Lamvex::CLI::run: copies " << count << (all ? " fit" : " do not fit");
                return all;
            };
            std::vector<size_t> tried;
            kept_copies = int(arrangement::search_copy_count(size_t(requested), fits, &tried));
            if (kept_copies > 0 && (tried.empty() || tried.back() != size_t(kept_copies)))
                fits(size_t(kept_copies)); // the last try was another count: rebuild the one found
            if (kept_copies > 0)
                BOOST_LOG_TRIVIAL(info) << "Lamvex::CLI::run: found the max arrangeable count " << kept_copies;
        }
    } catch (const CanceledException &) {
        throw;
    } catch (const std::exception &e) {
        std::cerr << "error: arranging the copies failed: " << e.what() << std::endl;
        return CLI_OBJECT_ARRANGE_FAILED;
    }
    if (kept_copies < 1) {
        BOOST_LOG_TRIVIAL(warning)
            << "Lamvex::CLI::run: failed even on duplicate 1 copy, just print one original model";
        std::cerr << "warning: --repetitions: not even one copy fits the plate; the objects are printed once"
                  << std::endl;
        model = original;
        return arrange_model_for_cli(model, config, without_copies, outcome);
    }
    if (kept_copies < request.duplicate_count)
        std::cerr << "warning: --repetitions: only " << kept_copies + 1 << " of " << request.duplicate_count + 1
                  << " prints fit the plate" << std::endl;
    outcome.plate_count = 1;
    outcome.duplicate_count = kept_copies;
    return 0;
}

} // namespace Lamvex
