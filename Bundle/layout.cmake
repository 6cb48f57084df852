# Copies Info.ini and the interface images and definitions into the bundle folder.
file(MAKE_DIRECTORY ${BUNDLE_DIR}/Resources)
file(COPY ${SOURCE_DIR}/Bundle/Info.ini DESTINATION ${BUNDLE_DIR})
file(GLOB files ${SOURCE_DIR}/Resources/*.tif ${SOURCE_DIR}/Resources/*.ui)
foreach(f ${files})
  file(COPY ${f} DESTINATION ${BUNDLE_DIR}/Resources)
endforeach()
