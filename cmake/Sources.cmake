# Collects the C and C++ sources under the given folders. Files ending in
# _win.cpp belong to the Windows side of a platform layer, files ending in
# _posix.cpp to the POSIX side; only the side of the target platform is kept.
function(pontalis_glob_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND result ${found})
  endforeach()
  if(WIN32)
    list(FILTER result EXCLUDE REGEX "_posix\\.(cpp|c)$")
  else()
    list(FILTER result EXCLUDE REGEX "_win\\.(cpp|c)$")
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Adds every immediate subfolder of the current source folder that has a
# CMakeLists.txt, so each area owns its own build file.
function(pontalis_add_subfolders)
  file(GLOB children CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child IN LISTS children)
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()
