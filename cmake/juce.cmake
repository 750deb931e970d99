# The two JUCE modules Palimora uses (MIDI messages, sequences and files),
# compiled from Debian's installed module sources into one static library.
if(NOT EXISTS ${JUCE_MODULES_DIR}/juce_audio_basics/juce_audio_basics.cpp)
  message(FATAL_ERROR "JUCE modules not found in ${JUCE_MODULES_DIR}: install juce-modules-source-data")
endif()

find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

# Of juce_audio_basics only its MIDI files (juce_audio_basics_midi.cpp): the
# rest of the module was half its compile in each build.
add_library(juce_midi STATIC
  ${JUCE_MODULES_DIR}/juce_core/juce_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/juce_audio_basics_midi.cpp)
target_include_directories(juce_midi SYSTEM PUBLIC ${JUCE_MODULES_DIR})
# No _DEBUG: JUCE's debug build writes its own messages to standard error.
target_compile_definitions(juce_midi PUBLIC
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_USE_CURL=0
  JUCE_STANDALONE_APPLICATION=1)
target_compile_options(juce_midi PRIVATE -w)
target_link_libraries(juce_midi PUBLIC ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
# Under the sanitizers JUCE's own code is compiled without their
# instrumentation: the checks are for our code, which stays instrumented (and
# AddressSanitizer's replaced allocator still sees every block JUCE allocates
# and frees); instrumenting JUCE's two modules cost a third more of their
# compile, the largest units of the sanitizer build.
if(PALIMORA_SANITIZE)
  target_compile_options(juce_midi PRIVATE -fno-sanitize=all)
endif()
