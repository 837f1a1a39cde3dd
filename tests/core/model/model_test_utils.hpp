#ifndef LAMVEX_TESTS_CORE_MODEL_MODEL_TEST_UTILS_HPP
#define LAMVEX_TESTS_CORE_MODEL_MODEL_TEST_UTILS_HPP

#include "core/model/Model.hpp"

namespace model_test {

// A closed box mesh with its minimum corner at `origin`.
inline Lamvex::TriangleMesh box_mesh(double x, double y, double z,
                                     const Lamvex::Vector3f &origin = Lamvex::Vector3f(0.f, 0.f, 0.f))
{
    Lamvex::indexed_triangle_set its = Lamvex::its_make_cube(x, y, z);
    for (Lamvex::Vector3f &v : its.vertices)
        v += origin;
    return Lamvex::TriangleMesh(std::move(its));
}

// An object of one box part (not centred) with one instance at the origin.
inline Lamvex::ModelObject *add_box_object(Lamvex::Model &model, double x, double y, double z,
                                           const Lamvex::Vector3f &origin = Lamvex::Vector3f(0.f, 0.f, 0.f))
{
    Lamvex::ModelObject *o = model.add_object();
    o->add_volume(box_mesh(x, y, z, origin), false);
    o->add_instance();
    return o;
}

} // namespace model_test

#endif
