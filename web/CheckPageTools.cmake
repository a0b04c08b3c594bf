# Build-time check of the page build's tools (cmake -P): node and the npm packages.
#   -DNODE=path/to/node -DROOT=repository root -DSTAMP=copy of node_modules' lock file
set(lock ${ROOT}/node_modules/.package-lock.json)
if(NOT EXISTS "${NODE}")
  message(FATAL_ERROR "The editor page build needs Node.js (${NODE} is missing): run scripts/setup")
endif()
if(NOT EXISTS "${lock}")
  message(FATAL_ERROR "The editor page build needs the npm packages (node_modules is missing): run scripts/setup")
endif()
if("${ROOT}/package-lock.json" IS_NEWER_THAN "${lock}"
   AND NOT "${lock}" IS_NEWER_THAN "${ROOT}/package-lock.json")
  message(FATAL_ERROR "node_modules is older than package-lock.json: run scripts/setup")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${lock}" "${STAMP}" RESULT_VARIABLE copied)
if(NOT copied EQUAL 0)
  message(FATAL_ERROR "cannot write ${STAMP}")
endif()
