# Compiler settings of the build. Warnings are a property of our own targets
# (they link palimora_warnings); library code, compiled or included, is left
# alone. The sanitizers, when asked for, cover every object and the link, so
# that JUCE's code is checked along with ours; their first report ends the
# program, so that the test running it fails.
add_library(palimora_warnings INTERFACE)
target_compile_options(palimora_warnings INTERFACE -Wall -Wextra -Wshadow -Wmissing-declarations
                       $<$<BOOL:${PALIMORA_WERROR}>:-Werror>)
# Link-time optimisation compiles again at the link, where GCC can warn too
# (-Wstringop-overflow, for one): such warnings are errors as well.
target_link_options(palimora_warnings INTERFACE $<$<BOOL:${PALIMORA_WERROR}>:-Werror>)

# With PALIMORA_ONE_UNIT, a target of several files compiles them as one unit:
# each would otherwise parse Qt's, JUCE's and the standard library's headers
# again and compile the code they inline again, about half of a library's or
# a test program's compile time, with or without the sanitizers. In such a
# unit the files' anonymous namespaces are one, and a type outside an
# anonymous namespace may not hold one inside it (GCC's -Wsubobject-linkage):
# a file whose file-local names clash with another's of its target is kept
# out of the unit by its SKIP_UNITY_BUILD_INCLUSION property.
function(palimora_one_unit target)
  if(NOT PALIMORA_ONE_UNIT)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources files)
  if(files GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
endfunction()

# A sanitizer build is for the tests of our C++ code: it builds the package's
# generated files (manual page, completion, changelog) only when asked for by
# name. (No build makes the benchmarks' programs unless asked: bench/.)
if(PALIMORA_SANITIZE)
  set(palimora_all_but_sanitized "")
else()
  set(palimora_all_but_sanitized ALL)
endif()

if(PALIMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # GCC 12 reports uninitialised reads inside std::regex and std::function
  # that the sanitizers' instrumentation makes it imagine; the normal build
  # still checks for them.
  target_compile_options(palimora_warnings INTERFACE -Wno-maybe-uninitialized)
endif()

# Debian's hardening, as dpkg-buildflags gives it to a package that asks for
# every feature: fortified string and memory functions (optimised builds
# only: they need the optimiser), a stack protector, and relocations that are
# resolved at start and then made read-only. Only those flags; the build type
# keeps its own optimisation. The sanitizers do their own checking, which
# fortified functions would bypass.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS AND NOT PALIMORA_SANITIZE)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
                            "DEB_CXXFLAGS_MAINT_STRIP=-g -O2" ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(hardening_${kind} UNIX_COMMAND "${flags}")
  endforeach()
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${hardening_CPPFLAGS}>" ${hardening_CXXFLAGS})
  add_link_options(${hardening_LDFLAGS})
elseif(NOT PALIMORA_SANITIZE)
  message(STATUS "No dpkg-buildflags: building without Debian's hardening flags")
endif()

# Link-time optimisation in Release builds: it inlines the MIDI library's
# per-event calls into our loops (a quarter fewer instructions a piece). It is
# every target's default, since the gain lies in the libraries the programs
# link; the tests link the same libraries, optimised alike.
if(PALIMORA_LTO AND NOT PALIMORA_SANITIZE)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT lto_supported OUTPUT lto_output LANGUAGES CXX)
  if(lto_supported)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  else()
    message(STATUS "No link-time optimisation: ${lto_output}")
  endif()
endif()
