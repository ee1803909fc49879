# JUCE compiled once into one static library that the program, the tools and
# every test link, instead of once per executable.
add_library(juce_modules STATIC)
target_link_libraries(juce_modules
  PRIVATE
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics juce::juce_cryptography
  PUBLIC
    juce::juce_recommended_config_flags)
target_compile_definitions(juce_modules
  PUBLIC
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
  INTERFACE
    $<TARGET_PROPERTY:juce_modules,COMPILE_DEFINITIONS>)
target_include_directories(juce_modules
  INTERFACE $<TARGET_PROPERTY:juce_modules,INCLUDE_DIRECTORIES>)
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
