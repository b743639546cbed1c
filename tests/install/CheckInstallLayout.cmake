# `cmake --install` of the build tree into a scratch DESTDIR, under a prefix with blanks, quotes
# and a dollar sign: the application folder, its marker, the resources and the menu entry.
#   BUILD_DIR, SCRATCH
file(REMOVE_RECURSE "${SCRATCH}")
set(prefix "/opt/My \"Apps\" $HOME")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${SCRATCH}"
                        ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(app "${SCRATCH}${prefix}/Ovistra.app")
foreach(f bin/ovistra ovistra-app.marker share/ovistra/models/DepthCoreF16.onnx share/ovistra/shaders
          share/ovistra/fonts share/ovistra/icons)
  if(NOT EXISTS "${app}/${f}")
    message(FATAL_ERROR "missing ${app}/${f}")
  endif()
endforeach()
if(EXISTS "${app}/share/ovistra/install")
  message(FATAL_ERROR "the install-only files landed among the resources")
endif()
file(GLOB desktop "${SCRATCH}/*/applications/ovistra.desktop" "${SCRATCH}/*/*/applications/ovistra.desktop"
     "${SCRATCH}/*/*/*/applications/ovistra.desktop" "${SCRATCH}/*/*/*/*/applications/ovistra.desktop")
list(LENGTH desktop n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one ovistra.desktop, found: ${desktop}")
endif()
file(READ "${desktop}" entry)
string(FIND "${entry}" "Exec=\"/opt/My \\\\\"Apps\\\\\" \\\\$HOME/Ovistra.app/bin/ovistra\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "Exec line not quoted as the desktop entry specification asks:\n${entry}")
endif()
file(GLOB_RECURSE icon "${SCRATCH}/*/ovistra.svg")
if(NOT icon)
  message(FATAL_ERROR "no icon installed")
endif()
file(GLOB_RECURSE sized "${SCRATCH}/*/ovistra.png")
foreach(size 16 32 48 256 512)
  set(found FALSE)
  foreach(f IN LISTS sized)
    if(f MATCHES "/hicolor/${size}x${size}/apps/ovistra.png$")
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "no ${size}x${size} icon installed: ${sized}")
  endif()
endforeach()
if(NOT EXISTS "${app}/share/ovistra/icons/app/ovistra-512.png")
  message(FATAL_ERROR "the application icon is not among the resources")
endif()

# The installed binary at launch: it removes the previous folder a swap left beside it, and a
# test update that cannot download ends the process with exit code 1, saying why in the log.
set(previous "${SCRATCH}${prefix}/Ovistra.previous.app")
file(MAKE_DIRECTORY "${previous}/bin")
file(WRITE "${previous}/ovistra-app.marker" "old\n")
file(WRITE "${previous}/bin/ovistra" "old\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                        "XDG_STATE_HOME=${SCRATCH}/state" "XDG_CONFIG_HOME=${SCRATCH}/config"
                        "XDG_DATA_HOME=${SCRATCH}/data"
                        "${app}/bin/ovistra" "--test-update=https://127.0.0.1:1/p.zip?token=secret|00"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
file(READ "${SCRATCH}/state/Ovistra/ovistra.log" log)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "--test-update ended with ${rc}, not 1:\n${log}")
endif()
if(EXISTS "${previous}")
  message(FATAL_ERROR "the previous folder is still there:\n${log}")
endif()
foreach(line "update: removed previous version leftover" "update: downloading https://127.0.0.1:1/p.zip\n"
             "update: FAILED — download error: " "update: TEST run failed: download failed")
  string(FIND "${log}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing \"${line}\" in the log:\n${log}")
  endif()
endforeach()
string(FIND "${log}" "secret" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the package address's query reached the log:\n${log}")
endif()

file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "install layout ok")
