# Installation (cmake --install) and the Debian package (cpack -G DEB):
# velk, the stubs it carries, its man page and its bash completion.
if(WIN32)
  return()
endif()
include(GNUInstallDirs)
install(TARGETS velk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET velk-sfx)
  install(PROGRAMS "$<TARGET_FILE:velk-sfx>" DESTINATION ${CMAKE_INSTALL_LIBDIR}/velmora)
endif()
if(NOT VELMORA_SFX_WINDOWS STREQUAL "")
  install(FILES "${VELMORA_SFX_WINDOWS}" DESTINATION ${CMAKE_INSTALL_LIBDIR}/velmora)
endif()
install(FILES "${PROJECT_SOURCE_DIR}/docs/velk.1" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_SOURCE_DIR}/docs/velk.bash-completion" DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME velk)

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "velk archives and self-extractors for Linux and Windows")
set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR DEB)
include(CPack)

add_test(NAME man_page_matches_help
  COMMAND sh "${PROJECT_SOURCE_DIR}/tests/packaging/man_page_matches_help.sh" "$<TARGET_FILE:velk>"
          "${PROJECT_SOURCE_DIR}/docs/velk.1")
