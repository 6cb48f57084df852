# Installing orvalund-view as a desktop program, and its Debian package.
#   PREFIX/bin/orvalund-view
#   PREFIX/lib/orvalund/OrvalundVR.plugin/  (the program finds it from its own place)
#   PREFIX/lib/orvalund/platform/libOrvalundPlatform.so
#   PREFIX/share/orvalund/examples/, man page, desktop entry, icons, package documents
include(GNUInstallDirs)

set(ORVALUND_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
# Private folders, not in the linker's path, so no multiarch folder. The platform library sits one
# level further down: a library directly in a folder of /usr/lib would make the package run
# ldconfig for nothing.
set(ORVALUND_LIBDIR lib/orvalund)
set_target_properties(orvalund-view PROPERTIES INSTALL_RPATH "$ORIGIN/../${ORVALUND_LIBDIR}/platform")
set_target_properties(OrvalundVR PROPERTIES INSTALL_RPATH "$ORIGIN/../platform")

# The desktop entry offers every type the bundle opens.
file(STRINGS ${CMAKE_SOURCE_DIR}/Bundle/Info.ini info_lines)
set(section "")
set(ORVALUND_MIME_TYPES "")
foreach(line IN LISTS info_lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^\\[(.*)\\]$")
    set(section "${CMAKE_MATCH_1}")
  elseif(section STREQUAL "mime" AND line MATCHES "^([^#;=][^=]*)=")
    string(STRIP "${CMAKE_MATCH_1}" type)
    string(APPEND ORVALUND_MIME_TYPES "${type};")
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Bundle/Info.ini)

set(gen ${CMAKE_BINARY_DIR}/packaging)
configure_file(${ORVALUND_PACKAGING}/orvalund-view.desktop.in ${gen}/orvalund-view.desktop @ONLY)
configure_file(${ORVALUND_PACKAGING}/orvalund-view.1.in ${gen}/orvalund-view.1 @ONLY)
configure_file(${ORVALUND_PACKAGING}/changelog.in ${gen}/changelog @ONLY)
# Debian wants the man page and the changelog compressed, without a time stamp.
find_program(GZIP gzip REQUIRED)
foreach(doc orvalund-view.1 changelog)
  add_custom_command(OUTPUT ${gen}/${doc}.gz
    COMMAND ${GZIP} -9nf -k ${gen}/${doc}
    DEPENDS ${gen}/${doc} VERBATIM)
endforeach()
add_custom_target(PackagingDocs ALL DEPENDS ${gen}/orvalund-view.1.gz ${gen}/changelog.gz)

install(TARGETS orvalund-view RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS OrvalundPlatform LIBRARY DESTINATION ${ORVALUND_LIBDIR}/platform)
# The bundle as Bundle/layout.cmake lays it out; its shared object through install(TARGETS), which
# keeps its search path and strips it for the package.
install(TARGETS OrvalundVR LIBRARY DESTINATION ${ORVALUND_LIBDIR}/OrvalundVR.plugin)
install(DIRECTORY ${BUNDLE_DIR}/ DESTINATION ${ORVALUND_LIBDIR}/OrvalundVR.plugin PATTERN "*.so" EXCLUDE)
# Every sample with its attribution and the scene the rendered ones come from.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orvalund/examples)
install(FILES ${gen}/orvalund-view.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${gen}/orvalund-view.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${ORVALUND_PACKAGING}/icons/orvalund-view-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME orvalund-view.png)
endforeach()
install(FILES ${ORVALUND_PACKAGING}/orvalund-view.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${ORVALUND_PACKAGING}/copyright ${gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvalund-view)

if(TARGET test_install)
  target_compile_definitions(test_install PRIVATE ORVALUND_VERSION="${PROJECT_VERSION}"
    CMAKE_COMMAND_PATH="${CMAKE_COMMAND}" CPACK_COMMAND_PATH="${CMAKE_CPACK_COMMAND}")
  add_dependencies(test_install PackagingDocs)
endif()

# ---- The Debian package: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME orvalund-view)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvalund VR developers")
set(CPACK_PACKAGE_CONTACT "Orvalund VR developers <maintainers@orvalund.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for cubic and equirectangular 360-degree panoramas")
set(CPACK_PACKAGE_DESCRIPTION "orvalund-view shows cubic panorama movies (.mov) and equirectangular JPEG
panoramas in a window, with drag-to-look, zoom and an on-screen controller,
through the Orvalund VR plug-in that it carries. Headless runs render a
panorama into a PNG picture, optionally driven by a script of timed input.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvalund.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the linked libraries: Mesa's EGL and drivers draw headless panes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libegl-mesa0, libgl1-mesa-dri")
# GLX for windows, the overlay text's font, the dialog's SVG check marks, xdg-open for links.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libglx-mesa0, fonts-urw-base35, librsvg2-common, xdg-utils")
include(CPack)
