# The UI module's folders are its layers. `tovren_app_layer(area...)` adds one layer above the ones
# added before it (its areas are subfolders of app/ and are built in that order);
# `tovren_check_app_layers()` then reads every C++ file under app/ and fails when one includes a
# file of a higher layer or of another area of its own layer. The same check runs as a test
# (cmake -P this file) so that an include added without a new configure is caught too.
#
# Includes name their area from the one include root app/ ("shell/ui/navigator.h"); an include of
# an app file written any other way (a bare sibling name, "../") is reported as well.

# Appends the area of `path` (relative to app/) to `out`: the longest declared area it lies in.
function(_tovren_area_of path areas out)
  set(best "")
  foreach(area IN LISTS areas)
    string(LENGTH "${area}/" len)
    string(LENGTH "${path}" plen)
    if(plen GREATER len)
      string(SUBSTRING "${path}" 0 ${len} head)
      string(LENGTH "${best}" blen)
      if(head STREQUAL "${area}/" AND len GREATER blen)
        set(best "${area}")
      endif()
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Sets `out` to the list of violations found under `app_dir` for the areas and their layer
# numbers (two lists of the same length).
function(tovren_app_layer_violations app_dir areas ranks out)
  set(found "")
  file(GLOB_RECURSE sources RELATIVE "${app_dir}" "${app_dir}/*.h" "${app_dir}/*.cpp"
    "${app_dir}/*.h.in")
  list(SORT sources)
  foreach(source IN LISTS sources)
    _tovren_area_of("${source}" "${areas}" from)
    if(from STREQUAL "")
      list(APPEND found "${source}: lies in no declared area")
      continue()
    endif()
    list(FIND areas "${from}" at)
    list(GET ranks ${at} from_rank)
    get_filename_component(dir "${app_dir}/${source}" DIRECTORY)
    file(STRINGS "${app_dir}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        continue()
      endif()
      set(included "${CMAKE_MATCH_1}")
      # The compiler looks beside the including file first, then under the include root.
      if(EXISTS "${dir}/${included}" AND NOT IS_DIRECTORY "${dir}/${included}")
        get_filename_component(target "${dir}/${included}" ABSOLUTE)
      elseif(EXISTS "${app_dir}/${included}" AND NOT IS_DIRECTORY "${app_dir}/${included}")
        get_filename_component(target "${app_dir}/${included}" ABSOLUTE)
      else()
        continue()  # not an app file: Qt, viewhost, a generated header
      endif()
      file(RELATIVE_PATH target_rel "${app_dir}" "${target}")
      if(target_rel MATCHES "^\\.\\./")
        continue()
      endif()
      if(NOT included STREQUAL target_rel)
        list(APPEND found "${source}: includes \"${included}\"; write it as \"${target_rel}\"")
      endif()
      _tovren_area_of("${target_rel}" "${areas}" to)
      if(to STREQUAL "" OR to STREQUAL from)
        continue()
      endif()
      list(FIND areas "${to}" to_at)
      list(GET ranks ${to_at} to_rank)
      if(NOT to_rank LESS from_rank)
        list(APPEND found
          "${source}: includes \"${target_rel}\" of ${to} (layer ${to_rank}) from ${from} (layer ${from_rank})")
      endif()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Called from app/CMakeLists.txt: one call per layer, bottom first.
macro(tovren_app_layer)
  if(NOT DEFINED TOVREN_APP_LAYER_COUNT)
    set(TOVREN_APP_LAYER_COUNT 0)
  endif()
  foreach(_area ${ARGN})
    list(APPEND TOVREN_APP_AREAS "${_area}")
    list(APPEND TOVREN_APP_AREA_RANKS ${TOVREN_APP_LAYER_COUNT})
    add_subdirectory(${_area})
  endforeach()
  math(EXPR TOVREN_APP_LAYER_COUNT "${TOVREN_APP_LAYER_COUNT} + 1")
endmacro()

function(tovren_report_layer_violations violations)
  if(violations)
    string(REPLACE ";" "\n  " text "${violations}")
    message(FATAL_ERROR "The UI module's layers are broken:\n  ${text}\n"
      "Layers, bottom first, are declared in app/CMakeLists.txt; a file may include its own "
      "area and the areas of lower layers only.")
  endif()
endfunction()

# Checks the tree now and writes the layers down for the test.
function(tovren_check_app_layers)
  tovren_app_layer_violations("${CMAKE_CURRENT_SOURCE_DIR}" "${TOVREN_APP_AREAS}"
    "${TOVREN_APP_AREA_RANKS}" violations)
  tovren_report_layer_violations("${violations}")
  file(WRITE "${CMAKE_BINARY_DIR}/generated/app_layers.cmake"
    "set(TOVREN_APP_AREAS \"${TOVREN_APP_AREAS}\")\n"
    "set(TOVREN_APP_AREA_RANKS \"${TOVREN_APP_AREA_RANKS}\")\n")
  set_property(GLOBAL PROPERTY TOVREN_APP_LAYERS_FILE "${CMAKE_BINARY_DIR}/generated/app_layers.cmake")
endfunction()

# As a script: cmake -DAPP_DIR=<app> -DLAYERS_FILE=<app_layers.cmake> -P TovrenLayers.cmake
if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  include("${LAYERS_FILE}")
  tovren_app_layer_violations("${APP_DIR}" "${TOVREN_APP_AREAS}" "${TOVREN_APP_AREA_RANKS}"
    violations)
  tovren_report_layer_violations("${violations}")
  message(STATUS "app layers hold: ${TOVREN_APP_AREAS}")
endif()
