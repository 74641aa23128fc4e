# Makes (ACTION=setup) or removes (ACTION=cleanup) the Wine prefix of a test run.
# Setup starts from nothing, so every run tests a fresh prefix, and leaves a wineserver that
# stays for a minute after its last client, so the tests do not each pay for its start.
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
# No Mono or Gecko: there is no network, and nothing here needs them.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
set(ENV{DISPLAY} "")
set(ENV{WAYLAND_DISPLAY} "")

if(ACTION STREQUAL "setup")
  if(EXISTS ${PREFIX})
    execute_process(COMMAND ${WINESERVER} -k OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
    file(REMOVE_RECURSE ${PREFIX})
  endif()
  string(TIMESTAMP started "%s")
  # Output to files, not pipes: the processes Wine leaves running would keep a pipe open.
  execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE boot
    OUTPUT_FILE ${PREFIX}.boot.log ERROR_FILE ${PREFIX}.boot.log)
  execute_process(COMMAND ${WINESERVER} -w OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  string(TIMESTAMP done "%s")
  math(EXPR seconds "${done} - ${started}")
  if(NOT boot EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
    message(FATAL_ERROR "wineboot failed (${boot}) after ${seconds} s")
  endif()
  execute_process(COMMAND ${WINESERVER} -p60 OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  message(STATUS "fresh Wine prefix ${PREFIX} made in ${seconds} s")
elseif(ACTION STREQUAL "cleanup")
  execute_process(COMMAND ${WINESERVER} -k OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  file(REMOVE_RECURSE ${PREFIX})
  file(REMOVE ${PREFIX}.boot.log)
else()
  message(FATAL_ERROR "ACTION must be setup or cleanup")
endif()
