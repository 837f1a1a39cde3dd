# Checks that every area of src/core includes only itself and the areas below
# it, so the layering holds as the tree grows. Tests, benchmarks and fuzz
# targets of an area are held to the same rule.
#
# Run as: cmake -DSOURCE_DIR=<root> -DAREA_ORDER=<a;b;c> -P CheckAreaIncludes.cmake

if(NOT SOURCE_DIR OR NOT AREA_ORDER)
  message(FATAL_ERROR "CheckAreaIncludes: SOURCE_DIR and AREA_ORDER are required")
endif()

set(_violations "")
set(_checked 0)
foreach(_tree src/core tests/core bench fuzz)
  foreach(_area IN LISTS AREA_ORDER)
    set(_dir "${SOURCE_DIR}/${_tree}/${_area}")
    if(NOT IS_DIRECTORY "${_dir}")
      continue()
    endif()
    list(FIND AREA_ORDER ${_area} _level)
    file(GLOB_RECURSE _files "${_dir}/*.hpp" "${_dir}/*.cpp" "${_dir}/*.h" "${_dir}/*.inc")
    foreach(_file IN LISTS _files)
      math(EXPR _checked "${_checked} + 1")
      file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"core/[A-Za-z0-9_]+/")
      foreach(_line IN LISTS _includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"core/([A-Za-z0-9_]+)/.*" "\\1" _used "${_line}")
        list(FIND AREA_ORDER ${_used} _used_level)
        if(_used_level EQUAL -1)
          list(APPEND _violations "${_file}: includes unknown area '${_used}'")
        elseif(_used_level GREATER _level)
          list(APPEND _violations "${_file}: area '${_area}' includes '${_used}', which lies above it")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(_violations)
  list(JOIN _violations "\n  " _text)
  message(FATAL_ERROR "Includes against the area order (${AREA_ORDER}):\n  ${_text}")
endif()
if(_checked EQUAL 0)
  message(FATAL_ERROR "CheckAreaIncludes: no source file found under ${SOURCE_DIR}")
endif()
message(STATUS "Area includes: ${_checked} files follow the order ${AREA_ORDER}")
