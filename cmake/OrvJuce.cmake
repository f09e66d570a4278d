# Compiles JUCE modules straight into one of our static libraries, so that each module is built
# once and shared by the program, the tests and the benchmarks.

get_target_property(ORV_JUCE_CORE_INCLUDES juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
find_path(ORV_JUCE_MODULES_DIR juce_core/juce_core.h
  HINTS ${ORV_JUCE_CORE_INCLUDES} /usr/share/juce/modules REQUIRED)

find_package(PkgConfig REQUIRED)
pkg_check_modules(ORV_ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(ORV_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(ORV_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Threads REQUIRED)

set(ORV_JUCE_OPTIONS
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_USE_LAME_AUDIO_FORMAT=0
  JUCE_USE_WINDOWS_MEDIA_FORMAT=0
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
  JUCE_JACK=1
  JUCE_ALSA=1
  JUCE_PLUGINHOST_VST3=0
  JUCE_PLUGINHOST_LADSPA=0
  JUCE_PLUGINHOST_LV2=0
  JUCE_PLUGINHOST_VST=0
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_MODAL_LOOPS_PERMITTED=0)

add_library(orv_warnings INTERFACE)
target_link_libraries(orv_warnings INTERFACE juce::juce_recommended_warning_flags)

function(orv_add_juce_modules target)
  foreach(module IN LISTS ARGN)
    set(source ${CMAKE_BINARY_DIR}/juce/${target}_${module}.cpp)
    file(WRITE ${source}.in "#include <${module}/${module}.cpp>\n")
    configure_file(${source}.in ${source} COPYONLY)
    target_sources(${target} PRIVATE ${source})
    # JUCE's own sources are not ours to fix; keep our warnings for our code.
    set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-w")
    target_compile_definitions(${target} PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
  endforeach()
  target_compile_definitions(${target} PUBLIC ${ORV_JUCE_OPTIONS}
    $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1> $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
  target_include_directories(${target} SYSTEM PUBLIC ${ORV_JUCE_MODULES_DIR})
  target_link_libraries(${target} PUBLIC Threads::Threads ${CMAKE_DL_LIBS} rt
    PkgConfig::ORV_ALSA PkgConfig::ORV_FREETYPE PkgConfig::ORV_FONTCONFIG
    ZLIB::ZLIB PNG::PNG JPEG::JPEG)
endfunction()
