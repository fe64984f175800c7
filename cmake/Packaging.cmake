# Install rules and packages.
#
# The programs land side by side in one folder, as they expect: the service
# finds the device library, the connection library and its settings beside
# its executable. On Linux that folder is /opt/pontalis, root's, and the
# programs find their libraries through RPATH $ORIGIN; the systemd unit goes
# to /lib/systemd/system, a link /usr/sbin/Pontalis to the program, and the
# service writes into /var/lib/pontalis (made by the package's postinst). On
# Windows the zip holds one folder, which is also the data folder.
#
#   cpack --config build/CPackConfig.cmake        pontalis_<version>_<arch>.deb
#   cpack --config build-win/CPackConfig.cmake    pontalis-<version>-win64.zip
#
# A plain `cmake --install` into a scratch root: DESTDIR=/tmp/root cmake
# --install build (the unit's and the link's absolute paths need DESTDIR or
# root), or -DPONTALIS_INSTALL_UNIT=OFF.

if(NOT WIN32 AND CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/pontalis CACHE PATH "Install folder" FORCE)
endif()
if(NOT WIN32)
  option(PONTALIS_INSTALL_UNIT "Install the systemd unit into /lib/systemd/system" ON)
endif()

set(_pontalis_programs Pontalis vx7100 vx7100-sim idclass-sim)
set(_pontalis_libraries Vexor7100 Varzo_Con)
set(_pontalis_installed)
foreach(_target IN LISTS _pontalis_programs _pontalis_libraries)
  if(TARGET ${_target})
    list(APPEND _pontalis_installed ${_target})
    if(NOT WIN32)
      set_target_properties(${_target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endif()
  endif()
endforeach()

# Programs, the shared device library and the connection library at the top;
# on Windows the device library's import library goes to lib/ for C programs
# that link it.
install(TARGETS ${_pontalis_installed}
  RUNTIME DESTINATION .
  LIBRARY DESTINATION .
  ARCHIVE DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/clocklib/include/Vexor7100.h DESTINATION include)
if(WIN32)
  # The Windows build has no SQLite backend: its schema would only mislead.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/sql DESTINATION . PATTERN sqlite EXCLUDE)
  # A short install note and the two guides an administrator and an
  # operator need, instead of the whole README.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/windows.md DESTINATION docs)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/configure.md ${PROJECT_SOURCE_DIR}/docs/operate.md
    DESTINATION docs OPTIONAL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/Pontalis.ini.example
    DESTINATION .)
else()
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/sql DESTINATION .)
  install(FILES
    ${PROJECT_SOURCE_DIR}/README.md
    ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_SOURCE_DIR}/packaging/Pontalis.ini.example
    DESTINATION .)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/clocklib/README.md DESTINATION . RENAME Vexor7100.md)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION .)
if(NOT WIN32 AND PONTALIS_INSTALL_UNIT)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/Pontalis.service DESTINATION /lib/systemd/system)
  # The commands as the guides write them (`Pontalis --status`) on the PATH.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
  file(CREATE_LINK ${CMAKE_INSTALL_PREFIX}/Pontalis ${CMAKE_BINARY_DIR}/packaging/Pontalis
    SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/Pontalis DESTINATION /usr/sbin)
endif()

set(CPACK_PACKAGE_NAME pontalis)
set(CPACK_PACKAGE_VENDOR "The Pontalis authors")
set(CPACK_PACKAGE_CONTACT "The Pontalis authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "time-clock synchronisation service and VX7100 device library")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "pontalis-${PROJECT_VERSION}-win64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /opt/pontalis)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The summary above becomes the synopsis line; this is the long text.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Pontalis pushes employee changes to the company's punch clocks and collects
their punches into the time-attendance database (SQL Server, PostgreSQL or
SQLite). Vexor7100 is the device library of the VX7100 clock. The package
installs into /opt/pontalis, creates the account pontalis and its data
folder /var/lib/pontalis, and enables the unit Pontalis.service without
starting it.")
  # The libraries dpkg-shlibdeps finds (libcurl4, libodbc2, libsqlite3-0,
  # libssl3, ...), plus unixODBC's driver registry (odbcinst.ini) that the
  # ODBC drivers need, and useradd for the maintainer script.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "unixodbc, passwd")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "odbc-postgresql, tdsodbc")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
      ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
      ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
