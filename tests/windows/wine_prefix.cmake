# Makes (ACTION=setup) or removes (ACTION=cleanup) the Wine prefix of a test run.
# Setup starts from nothing, so every run tests a fresh prefix, and leaves a wineserver with
# Wine's services that stays up to SERVER_SECONDS after its last client (cleanup ends it at
# once), so the tests do not each pay for their start.
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
# No Mono or Gecko: there is no network, and nothing here needs them.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
set(ENV{DISPLAY} "")
set(ENV{WAYLAND_DISPLAY} "")
if(NOT SERVER_SECONDS)
  set(SERVER_SECONDS 600)
endif()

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
  # Wine's own services start with the first program and live as long as the wineserver; started
  # by a test they would hold its output pipe, and ctest waits for that pipe (a minute for the
  # first test, the server's few seconds for each later one). Start them here, writing to files.
  execute_process(COMMAND ${WINESERVER} -p${SERVER_SECONDS} OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  execute_process(COMMAND ${WINE} cmd.exe /c exit OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  message(STATUS "fresh Wine prefix ${PREFIX} made in ${seconds} s")
elseif(ACTION STREQUAL "cleanup")
  execute_process(COMMAND ${WINESERVER} -k OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  file(REMOVE_RECURSE ${PREFIX})
  file(REMOVE ${PREFIX}.boot.log)
else()
  message(FATAL_ERROR "ACTION must be setup or cleanup")
endif()
