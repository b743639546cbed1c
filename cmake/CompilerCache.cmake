# ccache in front of the compilers when it is installed: a second tree of the same sources (a
# clean clone of the same commit, the next CI run on the same machine) takes its objects from the
# cache. Paths are hashed relative to the checkout and the build folder is left out of the
# hash, so a clone in another folder hits the same entries; CCACHE_BASEDIR or CCACHE_NOHASHDIR in
# the environment win. A launcher the user chose (CMAKE_<LANG>_COMPILER_LAUNCHER, as a variable
# or in the environment) is kept; -DOVISTRA_CCACHE=OFF compiles without one.
option(OVISTRA_CCACHE "Compile through ccache when it is installed" ON)
if(OVISTRA_CCACHE)
  find_program(OVISTRA_CCACHE_PROGRAM ccache)
  mark_as_advanced(OVISTRA_CCACHE_PROGRAM)
  if(OVISTRA_CCACHE_PROGRAM)
    set(ovistra_ccache_settings)
    get_filename_component(ovistra_checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
    if(NOT DEFINED ENV{CCACHE_BASEDIR})
      list(APPEND ovistra_ccache_settings "CCACHE_BASEDIR=${ovistra_checkout}")
    endif()
    if(NOT DEFINED ENV{CCACHE_NOHASHDIR} AND NOT DEFINED ENV{CCACHE_HASHDIR})
      list(APPEND ovistra_ccache_settings "CCACHE_NOHASHDIR=1")
    endif()
    # The precompiled headers (OVISTRA_PCH) are cached only with these: the header is made
    # moments before the files that include it, and it records the macros it was made with.
    if(OVISTRA_PCH AND NOT DEFINED ENV{CCACHE_SLOPPINESS})
      list(APPEND ovistra_ccache_settings
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime")
    endif()
    # A miss compiles once, without a separate preprocessor run first: that run expands the
    # whole precompiled header as text, about a second of each file's compile, which a cold
    # build (a fresh CI cache) pays on every file. The entries are found from the compiler's own
    # dependency list (-MD) instead.
    if(NOT DEFINED ENV{CCACHE_DEPEND} AND NOT DEFINED ENV{CCACHE_NODEPEND})
      list(APPEND ovistra_ccache_settings "CCACHE_DEPEND=1")
    endif()
    set(ovistra_launcher "${OVISTRA_CCACHE_PROGRAM}")
    if(ovistra_ccache_settings)
      set(ovistra_launcher "${CMAKE_COMMAND}" -E env ${ovistra_ccache_settings} "${OVISTRA_CCACHE_PROGRAM}")
    endif()
    get_property(ovistra_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    foreach(lang IN LISTS ovistra_languages)
      if(lang MATCHES "^(C|CXX)$" AND NOT CMAKE_${lang}_COMPILER_LAUNCHER)
        set(CMAKE_${lang}_COMPILER_LAUNCHER ${ovistra_launcher})
      endif()
    endforeach()
  endif()
endif()
