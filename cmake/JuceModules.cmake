# JUCE compiled once, in three static libraries that the program, the tools
# and every test share, so that a layer gets only the modules it may use:
# juce_base (core and events: the update engine's), juce_crypto (checksums)
# and juce_modules (graphics and widgets, for the window and the texts' fonts).
# Each exposes only its own modules' headers: an engine file that includes a
# widget header does not build.
set(KVL_JUCE_MODULES juce_core juce_events juce_cryptography juce_data_structures juce_graphics juce_gui_basics)

function(kvl_add_juce_library name)
  add_library(${name} STATIC)
  set(headers ${CMAKE_BINARY_DIR}/juce-headers/${name})
  file(MAKE_DIRECTORY ${headers})
  foreach(module ${ARGN})
    get_target_property(sources juce::${module} INTERFACE_SOURCES)
    get_target_property(definitions juce::${module} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(links juce::${module} INTERFACE_LINK_LIBRARIES)
    get_target_property(path juce::${module} INTERFACE_JUCE_MODULE_PATH)
    target_sources(${name} PRIVATE ${sources})
    target_compile_definitions(${name} PUBLIC ${definitions})
    # A module's own libraries, not the modules it builds on: those are compiled once elsewhere.
    foreach(link ${links})
      string(REGEX REPLACE "^juce::" "" bare "${link}")
      if(NOT bare IN_LIST KVL_JUCE_MODULES)
        target_link_libraries(${name} PUBLIC ${link})
        # A delay-loaded DLL's stubs are kept (cmake/WindowsDelayLoad.cmake).
        if(TARGET kvl_delay_${link})
          target_link_libraries(${name} PUBLIC kvl_delay_${link})
        endif()
      endif()
    endforeach()
    if(NOT EXISTS ${headers}/${module})
      file(CREATE_LINK ${path}/${module} ${headers}/${module} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${name} PUBLIC ${headers})
  target_compile_definitions(${name} PUBLIC
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
  target_link_libraries(${name} PUBLIC juce::juce_recommended_config_flags)
endfunction()

kvl_add_juce_library(juce_base juce_core juce_events)
# JUCE's core keeps the time it was compiled (__DATE__, __TIME__), which a
# reproducible build takes from SOURCE_DATE_EPOCH. That variable is not on the
# command line, so neither ninja nor ccache would tell two commits' builds
# apart, and one could hand the other's object back: it goes in as a definition.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  target_compile_definitions(juce_base PRIVATE KVL_SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH})
endif()
kvl_add_juce_library(juce_crypto juce_cryptography)
target_link_libraries(juce_crypto PUBLIC juce_base)
kvl_add_juce_library(juce_modules juce_data_structures juce_graphics juce_gui_basics)
target_link_libraries(juce_modules PUBLIC juce_base)

# The image codecs come from Debian's libraries (for Windows, our static
# builds of them); name them after the static library so that the linker
# sees them once JUCE's objects need them.
if(WIN32)
  # juce-wrap/jpeglib.h gives back the boolean typedef that <rpcndr.h> hides.
  target_include_directories(juce_modules PRIVATE
    ${KVL_CODEC_PREFIX}/include/juce-wrap ${KVL_CODEC_PREFIX}/include)
  target_link_libraries(juce_modules INTERFACE
    ${KVL_CODEC_PREFIX}/lib/libpng16.a ${KVL_CODEC_PREFIX}/lib/libjpeg.a
    /usr/${KVL_MINGW_TRIPLE}/lib/libz.a)
elseif(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
  target_link_libraries(juce_modules INTERFACE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
