# Every setting a build of Palimora takes, in one place; each is read where it
# acts: warnings, sanitizers and link-time optimisation in
# build-settings.cmake, the JUCE modules in juce.cmake, the arena in memory/.
option(PALIMORA_WERROR "Treat warnings in Palimora's own code as errors" OFF)
option(PALIMORA_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(PALIMORA_LTO "Link with link-time optimisation in Release builds" ON)
option(PALIMORA_ARENA "Serve small allocations from an arena" ON)
set(JUCE_MODULES_DIR /usr/share/juce/modules CACHE PATH "JUCE module sources")
