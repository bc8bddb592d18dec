# `make package` (cpack): one Debian package of everything `cmake --install`
# puts into /usr, with the files Debian asks of every package: the copyright
# notice, the Debian changelog and the manual pages compressed. Those come in
# the component `debian`, which a plain `cmake --install` leaves out; the
# package takes every component but the uncompressed manual pages.
set(SKIRMOND_PACKAGE_MAINTAINER "skirmond developers <skirmond@example.org>" CACHE STRING
  "The Maintainer field of the Debian package")
set(SKIRMOND_PACKAGE_RELEASE 1)

set(debian_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION ${debian_doc}
  COMPONENT debian EXCLUDE_FROM_ALL)
if(SKIRMOND_GZIP)
  skirmond_gzip(${PROJECT_BINARY_DIR}/debian/changelog ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
  add_custom_target(skirmond_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
  skirmond_install_depends(skirmond_debian_changelog)
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz DESTINATION ${debian_doc}
    COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# cpack installs through the build's `preinstall` step, which would first
# build everything, the tests too; `make package` has built the install set
# already, so the install builds nothing more.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the skirmond developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "battle runner for Redcode warriors")
set(CPACK_PACKAGE_DESCRIPTION [[
skirmond assembles Redcode warriors, loads them into one circular core and
plays the rounds asked for, printing how each warrior did. It is made to be
started over and over by programs that breed or tune warriors.
The package also holds skirmond-hill (a round robin of warriors, ranked by
score), skirmond-asm (checks warriors and prints them as load files),
skirmond-view (a page that replays a round in the browser), the C++ library
with its headers and CMake package, the Python module for python3, and
example warriors.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Every component the install rules name (this file is read after them all)
# but the uncompressed manual pages, so that a new component is never left
# out of the package.
get_cmake_property(components COMPONENTS)
list(REMOVE_ITEM components manpages)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${SKIRMOND_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SKIRMOND_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs and the module link, as dpkg-shlibdeps
# finds them, and the interpreter the module was built for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(SKIRMOND_PACKAGE_PYTHON_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${SKIRMOND_PACKAGE_PYTHON_DEPENDS}")
endif()
include(CPack)
