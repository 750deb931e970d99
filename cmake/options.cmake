# Every setting a build of Palimora takes, in one place; each is read where it
# acts: warnings, sanitizers, link-time optimisation and the one-unit build in
# build-settings.cmake, the JUCE modules in juce.cmake, the arena in memory/.
option(PALIMORA_WERROR "Treat warnings in Palimora's own code as errors" OFF)
option(PALIMORA_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(PALIMORA_LTO "Link with link-time optimisation in Release builds" ON)
option(PALIMORA_ARENA "Serve small allocations from an arena" ON)
# Faster whole builds, as CI makes; off while editing, so that an edit
# recompiles only its own file.
option(PALIMORA_ONE_UNIT "Compile each library's and test program's files as one unit" OFF)
set(JUCE_MODULES_DIR /usr/share/juce/modules CACHE PATH "JUCE module sources")
