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
file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "install layout ok")
