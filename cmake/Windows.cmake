# What the Windows cross build needs beyond the toolchain: the Windows API
# level, and the dependencies Debian ships only for the build machine.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
if(MINGW)
  # MinGW's GCC 12 reports bounds and overlap faults inside its own inlined
  # std::string and std::vector copies that the same code built natively does
  # not show (GCC bugs 105329, 105651).
  add_compile_options(-Wno-restrict -Wno-array-bounds)
endif()

if(CMAKE_CROSSCOMPILING)
  # nlohmann/json and CLI11 are header-only. Their packages point at
  # /usr/include, which must not reach the cross compiler (it holds the build
  # machine's C library headers), so only their folders are exposed, through
  # links.
  set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${host_headers})
  foreach(pair nlohmann:nlohmann_json::nlohmann_json CLI:CLI11::CLI11)
    string(REPLACE ":" ";" pair ${pair})
    list(POP_FRONT pair folder)
    string(REPLACE ";" ":" target "${pair}")
    if(NOT EXISTS ${host_headers}/${folder} AND EXISTS /usr/include/${folder})
      file(CREATE_LINK /usr/include/${folder} ${host_headers}/${folder} SYMBOLIC)
    endif()
    if(EXISTS ${host_headers}/${folder} AND NOT TARGET ${target})
      add_library(${target} INTERFACE IMPORTED GLOBAL)
      set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
    endif()
  endforeach()
  # Natively these headers sit on the default include path; some targets rely
  # on that.
  include_directories(SYSTEM ${host_headers})

  # GoogleTest from its Debian sources, built with the cross compiler.
  if(PONTALIS_BUILD_TESTS AND NOT TARGET GTest::gtest AND EXISTS /usr/src/googletest/CMakeLists.txt)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  endif()

  # Each discovered test list is read when the tests run, under Wine, not
  # while building.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
