# ccache in front of the compilers when it is installed: a second tree of the same sources (the
# sanitizer tree, a clean clone of the same commit, the next CI run on the same machine) takes
# its objects from the cache. A launcher the user chose (CMAKE_<LANG>_COMPILER_LAUNCHER, as a
# variable or in the environment) is kept; -DOVISTRA_CCACHE=OFF compiles without one.
option(OVISTRA_CCACHE "Compile through ccache when it is installed" ON)
if(OVISTRA_CCACHE)
  find_program(OVISTRA_CCACHE_PROGRAM ccache)
  mark_as_advanced(OVISTRA_CCACHE_PROGRAM)
  if(OVISTRA_CCACHE_PROGRAM)
    get_property(ovistra_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    foreach(lang IN LISTS ovistra_languages)
      if(lang MATCHES "^(C|CXX)$" AND NOT CMAKE_${lang}_COMPILER_LAUNCHER)
        set(CMAKE_${lang}_COMPILER_LAUNCHER "${OVISTRA_CCACHE_PROGRAM}")
      endif()
    endforeach()
  endif()
endif()
