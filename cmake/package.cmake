# The Debian package: `cpack -G DEB` in the build folder makes
# palimora_<version>_<arch>.deb of what `cmake --install` installs, with the
# documentation Debian requires and Depends computed by dpkg-shlibdeps.
set(doc_dir ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${doc_dir})
add_custom_command(OUTPUT ${doc_dir}/changelog.gz
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${doc_dir}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(palimora_changelog ${palimora_all_but_sanitized} DEPENDS ${doc_dir}/changelog.gz)
install(FILES packaging/copyright ${doc_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The bash completion, made from the program's option table.
set(completion ${CMAKE_BINARY_DIR}/packaging/palimora.bash-completion)
add_custom_command(OUTPUT ${completion}
  COMMAND palimora_option_docs completion ${PROJECT_SOURCE_DIR}/packaging/palimora.bash-completion.in ${completion}
  DEPENDS palimora_option_docs ${PROJECT_SOURCE_DIR}/packaging/palimora.bash-completion.in
  COMMENT "Writing the bash completion")
add_custom_target(palimora_completion ${palimora_all_but_sanitized} DEPENDS ${completion})
install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME palimora)

# The .comment section holds only the compiler's version; Debian leaves it out
# of what it ships, and the stripping of CPACK_STRIP_FILES keeps it.
foreach(binary ${CMAKE_INSTALL_BINDIR}/palimora ${PALIMORA_MODULE_DIR}/palimora-audio.so
               ${CMAKE_INSTALL_LIBDIR}/palimora/palimora-studio)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${binary}\" COMMAND_ERROR_IS_FATAL ANY)")
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME palimora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Palimora maintainers <maintainers@users.noreply.c-seed-c24ac5e2.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "Palimora learns the note patterns and chord successions of one piano\nperformance compiled into it and recombines them into new music of any\nlength. The same length and seed always give the same file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SoundFont --audio plays by default (Depends, from dpkg-shlibdeps, name
# the FluidSynth and libsndfile libraries its module links), and
# bash-completion, whose _filedir gives the completion's file names; what
# plays a piece live, and what shows it as a score.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fluid-soundfont-gm, bash-completion")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fluidsynth | timidity, musescore3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
