# What site owners and readers get from the web build: the npm package
# (orvalund-vr-VERSION.tgz) and the browser extension for Chromium and Firefox (a folder for
# each, and a zip for Firefox). Included by Web/CMakeLists.txt after the module's target.

# The project's one version, from the top CMakeLists.txt.
file(STRINGS ${ROOT}/CMakeLists.txt ORVALUND_PROJECT_LINE REGEX "^project\\(OrvalundVR VERSION")
string(REGEX MATCH "VERSION ([0-9.]+)" _ ${ORVALUND_PROJECT_LINE})
set(ORVALUND_VERSION ${CMAKE_MATCH_1})
if(NOT ORVALUND_VERSION)
  message(FATAL_ERROR "No version in ${ROOT}/CMakeLists.txt")
endif()

# The module's files as the build leaves them beside orvalund.js.
set(MODULE_FILES ${CMAKE_BINARY_DIR}/orvalund.js ${CMAKE_BINARY_DIR}/orvalund.wasm ${CMAKE_BINARY_DIR}/orvalund.data)

# ---- The npm package ---------------------------------------------------------------------
find_program(NPM npm REQUIRED)
set(PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
set(PACKAGE_TGZ ${CMAKE_BINARY_DIR}/orvalund-vr-${ORVALUND_VERSION}.tgz)
set(PACKAGE_FILES orvalund.js orvalund.wasm orvalund.data README.md LICENSE)
set(PACKAGE_FILES_JSON "")
foreach(f ${PACKAGE_FILES})
  if(PACKAGE_FILES_JSON)
    string(APPEND PACKAGE_FILES_JSON ", ")
  endif()
  string(APPEND PACKAGE_FILES_JSON "\"${f}\"")
endforeach()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/package/package.json.in ${CMAKE_BINARY_DIR}/package.json @ONLY)
add_custom_command(OUTPUT ${PACKAGE_TGZ}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PACKAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${MODULE_FILES} ${CMAKE_BINARY_DIR}/package.json
          ${CMAKE_CURRENT_SOURCE_DIR}/package/README.md ${ROOT}/LICENSE ${PACKAGE_DIR}
  # Packing reads only the folder: no registry is asked.
  COMMAND ${NPM} pack --silent --no-update-notifier --pack-destination ${CMAKE_BINARY_DIR} ${PACKAGE_DIR}
  DEPENDS orvalund ${CMAKE_BINARY_DIR}/package.json ${CMAKE_CURRENT_SOURCE_DIR}/package/README.md ${ROOT}/LICENSE
  COMMENT "npm package orvalund-vr-${ORVALUND_VERSION}.tgz"
  VERBATIM)
add_custom_target(NpmPackage ALL DEPENDS ${PACKAGE_TGZ})
