# The UI module's QML modules: one per area, named after its folder (app/account/manage ->
# Tovren.Account.Manage), each backed by the area's static library.
#
# tovren_qml_module(target URI uri [QML_FILES file...] [SINGLETONS file...] [DEPENDENCIES uri...]
#                   [other qt_add_qml_module options])
#
# The library's classes marked QML_ELEMENT/QML_SINGLETON are registered when QML imports the
# module, and its views are compiled ahead of time (qmlcachegen) into the resources under
# qrc:/qt/qml/<uri as folders>/<file name> (the folder qml/ of the sources is dropped). The
# program links `<target>plugin` to make the module importable; the engine looks for modules
# under qrc:/qt/qml (installQmlServices in shell/ui/qml_services.h adds it).
function(tovren_qml_module target)
  cmake_parse_arguments(M "" "URI" "QML_FILES;SINGLETONS;DEPENDENCIES" ${ARGN})
  foreach(file IN LISTS M_QML_FILES M_SINGLETONS)
    get_source_file_property(alias ${file} QT_RESOURCE_ALIAS)
    if(NOT alias)
      get_filename_component(name ${file} NAME)
      set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name})
    endif()
  endforeach()
  if(M_SINGLETONS)
    set_source_files_properties(${M_SINGLETONS} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
  endif()
  qt_add_qml_module(${target}
    URI ${M_URI}
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    QML_FILES ${M_QML_FILES} ${M_SINGLETONS}
    DEPENDENCIES QtQuick ${M_DEPENDENCIES}
    ${M_UNPARSED_ARGUMENTS})
  # The generated type registration includes the headers by their bare names.
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
