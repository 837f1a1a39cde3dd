#include "core/print/PrintApply.hpp"

#include "core/model/Model.hpp"
#include "core/print/ObjectConfig.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"

namespace Lamvex {

void apply_model_to_print(Print &print, const Model &model, const DynamicPrintConfig &config)
{
    print.clear();
    PrintConfig pc;
    pc.apply(config, true);
    PrintObjectConfig oc;
    oc.apply(config, true);
    PrintRegionConfig rc;
    rc.apply(config, true);
    print.set_config(pc);
    print.set_default_object_config(oc);
    print.set_default_region_config(rc);
    print.set_full_print_config(config);
    print.model() = model;
    const size_t filaments = pc.filament_diameter.values.size();
    for (const ModelObject *mo : print.model().objects) {
        bool printable = mo->printable && !mo->instances.empty();
        if (!printable)
            continue;
        PrintObject *object = print.add_object(mo);
        object->set_config(make_object_config(oc, *mo, filaments));
    }
}

} // namespace Lamvex
