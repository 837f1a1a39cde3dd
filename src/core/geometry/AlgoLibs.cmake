# External libraries of the geometry algorithms (tessellation, parallel
# normal estimation, the segment Voronoi builder, exact integers, logging).
find_package(OpenGL REQUIRED)
find_package(TBB REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS log)
set(LAMVEX_GEOMETRY_ALGO_LIBS OpenGL::GLU TBB::tbb Boost::headers Boost::log)
