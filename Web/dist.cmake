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

# The page script and the module's files as the build leaves them in build-web/.
set(MODULE_FILES ${CMAKE_BINARY_DIR}/orvalund.wasm ${CMAKE_BINARY_DIR}/orvalund.data)
set(SITE_FILES ${CMAKE_BINARY_DIR}/orvalund.js ${MODULE_FILES} ${CMAKE_BINARY_DIR}/orvalund.single.js)

# ---- The npm package ---------------------------------------------------------------------
find_program(NPM npm REQUIRED)
set(PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
set(PACKAGE_TGZ ${CMAKE_BINARY_DIR}/orvalund-vr-${ORVALUND_VERSION}.tgz)
set(PACKAGE_FILES orvalund.js orvalund.wasm orvalund.data orvalund.single.js README.md LICENSE)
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
  COMMAND ${CMAKE_COMMAND} -E copy ${SITE_FILES} ${CMAKE_BINARY_DIR}/package.json
          ${CMAKE_CURRENT_SOURCE_DIR}/package/README.md ${ROOT}/LICENSE ${PACKAGE_DIR}
  # Packing reads only the folder: no registry is asked.
  COMMAND ${NPM} pack --silent --no-update-notifier --pack-destination ${CMAKE_BINARY_DIR} ${PACKAGE_DIR}
  DEPENDS ${SITE_FILES} ${CMAKE_BINARY_DIR}/package.json ${CMAKE_CURRENT_SOURCE_DIR}/package/README.md ${ROOT}/LICENSE
  COMMENT "npm package orvalund-vr-${ORVALUND_VERSION}.tgz"
  VERBATIM)
add_custom_target(NpmPackage ALL DEPENDS ${PACKAGE_TGZ})

# ---- The browser extension ----------------------------------------------------------------
# One folder for each browser, the same files but for the manifest, and the Firefox folder as
# a zip. The module inside is this build's: nothing the extension runs comes from the network.
set(EXT_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/extension)
set(EXT_FILES background.js sites.js bridge.js options.html options.js viewer.html viewer.js extension.css)
list(TRANSFORM EXT_FILES PREPEND ${EXT_SOURCE}/)
# The page script with the extension's side in it, for pages and for the viewer page.
set(EXT_PAGE_SCRIPT ${CMAKE_BINARY_DIR}/orvalund-page.js)
add_custom_command(OUTPUT ${EXT_PAGE_SCRIPT}
  COMMAND ${ASSEMBLE} --extension ${EXT_SOURCE}/page-world.js --out ${EXT_PAGE_SCRIPT}
  COMMAND ${MINIFY} ${EXT_PAGE_SCRIPT}
  DEPENDS orvalund ${PAGE_SCRIPT} ${CMAKE_CURRENT_SOURCE_DIR}/assemble.mjs ${ROOT}/Bundle/Info.ini ${EXT_SOURCE}/page-world.js
  COMMENT "The extension's page script orvalund-page.js"
  VERBATIM)
set(EXT_OUTPUTS "")
foreach(browser chromium firefox)
  set(dir ${CMAKE_BINARY_DIR}/extension/${browser})
  configure_file(${EXT_SOURCE}/manifest.${browser}.json.in ${CMAKE_BINARY_DIR}/manifest.${browser}.json @ONLY)
  add_custom_command(OUTPUT ${dir}/manifest.json
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${EXT_FILES} ${MODULE_FILES} ${EXT_PAGE_SCRIPT} ${ROOT}/LICENSE ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${ROOT}/packaging/icons/orvalund-view-48.png ${dir}/icon-48.png
    COMMAND ${CMAKE_COMMAND} -E copy ${ROOT}/packaging/icons/orvalund-view-128.png ${dir}/icon-128.png
    # Last: the manifest is the folder's output, so a folder cut short is made again.
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/manifest.${browser}.json ${dir}/manifest.json
    DEPENDS ${MODULE_FILES} ${EXT_FILES} ${EXT_PAGE_SCRIPT} ${CMAKE_BINARY_DIR}/manifest.${browser}.json ${ROOT}/LICENSE
    COMMENT "browser extension for ${browser}"
    VERBATIM)
  list(APPEND EXT_OUTPUTS ${dir}/manifest.json)
endforeach()
set(EXT_ZIP ${CMAKE_BINARY_DIR}/orvalund-vr-${ORVALUND_VERSION}-firefox.zip)
add_custom_command(OUTPUT ${EXT_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${EXT_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${EXT_ZIP} --format=zip .
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/extension/firefox
  DEPENDS ${CMAKE_BINARY_DIR}/extension/firefox/manifest.json
  VERBATIM)
add_custom_target(BrowserExtension ALL DEPENDS ${EXT_OUTPUTS} ${EXT_ZIP})
