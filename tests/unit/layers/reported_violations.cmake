# Runs the layer check over tests/fixtures/app_layers and compares what it reports with the
# violations planted there: upwards, sideways (also into a nested area's parent), a bare sibling
# name, and a file outside every area.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/TovrenLayers.cmake)
include(${FIXTURE}/layers.cmake)
tovren_app_layer_violations(${FIXTURE} "${TOVREN_APP_AREAS}" "${TOVREN_APP_AREA_RANKS}" got)
set(expected
  "account/form.cpp: includes \"bootstrap/start.h\" of bootstrap (layer 2) from account (layer 2)"
  "account/manage/page.cpp: includes \"account/form.h\" of account (layer 2) from account/manage (layer 2)"
  "connection/high.cpp: includes \"high.h\"; write it as \"connection/high.h\""
  "loose.cpp: lies in no declared area"
  "shell/low.cpp: includes \"connection/high.h\" of connection (layer 1) from shell (layer 0)")
if(NOT got STREQUAL expected)
  string(REPLACE ";" "\n  " got_text "${got}")
  string(REPLACE ";" "\n  " expected_text "${expected}")
  message(FATAL_ERROR "reported:\n  ${got_text}\nexpected:\n  ${expected_text}")
endif()
message(STATUS "all five planted violations reported")
