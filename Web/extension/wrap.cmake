# orvalund-page.js: the built orvalund.js between page-head.js and page-tail.js.
# cmake -DHEAD=... -DBODY=... -DTAIL=... -DOUT=... -P wrap.cmake
file(READ ${HEAD} head)
file(READ ${BODY} body)
file(READ ${TAIL} tail)
file(WRITE ${OUT} "${head}${body}\n${tail}")
