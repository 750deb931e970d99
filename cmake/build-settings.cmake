# Compiler settings of the build. Warnings are a property of our own targets
# (they link palimora_warnings); library code, compiled or included, is left
# alone. The sanitizers, when asked for, cover every object and the link, so
# that JUCE's code is checked along with ours; their first report ends the
# program, so that the test running it fails.
add_library(palimora_warnings INTERFACE)
target_compile_options(palimora_warnings INTERFACE -Wall -Wextra $<$<BOOL:${PALIMORA_WERROR}>:-Werror>)

if(PALIMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # GCC 12 reports uninitialised reads inside std::regex and std::function
  # that the sanitizers' instrumentation makes it imagine; the normal build
  # still checks for them.
  target_compile_options(palimora_warnings INTERFACE -Wno-maybe-uninitialized)
endif()
