# Installation. The program finds its Skins, Sounds and Wavs folders beside
# its own file (the program folder), so the programs and those folders live
# together in <libdir>/korvo; <bindir> holds links to the programs. The
# desktop entry, the icon and the package file types go where the desktop
# looks for them. After installing into a prefix the desktop may need
# update-desktop-database and update-mime-database run on <datadir>.
include(GNUInstallDirs)

set(KORVO_PROGRAM_FOLDER ${CMAKE_INSTALL_LIBDIR}/korvo)
file(RELATIVE_PATH KORVO_BIN_TO_PROGRAM_FOLDER /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${KORVO_PROGRAM_FOLDER})

function(korvo_install_program target)
  if(NOT TARGET ${target})
    return()
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${KORVO_PROGRAM_FOLDER})
  # The link is made at install time so that DESTDIR and --prefix count.
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(REMOVE \"\${bin}/${target}\")
    file(CREATE_LINK \"${KORVO_BIN_TO_PROGRAM_FOLDER}/${target}\" \"\${bin}/${target}\" SYMBOLIC)
    message(STATUS \"Linking: \${bin}/${target}\")")
endfunction()

korvo_install_program(korvo)
korvo_install_program(korvo-cli)
korvo_install_program(korvo-server)
korvo_install_program(korvo-remover)

if(TARGET korvo_default_skin)
  install(FILES ${CMAKE_BINARY_DIR}/Skins/Default.Kxk DESTINATION ${KORVO_PROGRAM_FOLDER}/Skins)
endif()
if(TARGET korvo_default_sounds)
  install(FILES ${CMAKE_BINARY_DIR}/Sounds/Default.Kxo DESTINATION ${KORVO_PROGRAM_FOLDER}/Sounds)
  install(FILES ${CMAKE_BINARY_DIR}/Wavs/ring.wav ${CMAKE_BINARY_DIR}/Wavs/Beep.wav ${CMAKE_BINARY_DIR}/Wavs/TestSound.wav
          DESTINATION ${KORVO_PROGRAM_FOLDER}/Wavs)
endif()
if(TARGET korvo_greeting)
  install(FILES ${CMAKE_BINARY_DIR}/Wavs/Greeting.wav DESTINATION ${KORVO_PROGRAM_FOLDER}/Wavs)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/assets/korvo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/assets/korvo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/assets/korvo-256.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME korvo.png)
install(FILES ${PROJECT_SOURCE_DIR}/assets/korvo-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME korvo.xml)

# Manual pages and the change log are installed compressed, as man and the
# package tools expect.
find_program(KORVO_GZIP gzip)
set(KORVO_COMPRESSED_FILES)
# Sets <output> to the file to install for `source`: its .gz made at build
# time, or the file itself where gzip is missing.
function(korvo_compressed source output)
  get_filename_component(name ${source} NAME)
  if(NOT KORVO_GZIP)
    set(${output} ${source} PARENT_SCOPE)
    return()
  endif()
  set(copy ${CMAKE_BINARY_DIR}/compressed/${name})
  # -n: no name or time stamp inside, so the same file gives the same bytes.
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                     COMMAND ${KORVO_GZIP} -9 -n -f ${copy}
                     DEPENDS ${source} VERBATIM)
  set(KORVO_COMPRESSED_FILES ${KORVO_COMPRESSED_FILES} ${copy}.gz PARENT_SCOPE)
  set(${output} ${copy}.gz PARENT_SCOPE)
endfunction()

set(man_pages)
foreach(page korvo korvo-cli korvo-server korvo-remover)
  korvo_compressed(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 page_file)
  list(APPEND man_pages ${page_file})
endforeach()
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's papers: copyright, change log, and the lintian overrides that
# say why the programs keep their symbol tables.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
korvo_compressed(${CMAKE_BINARY_DIR}/packaging/changelog changelog_file)
add_custom_target(korvo_compressed_files ALL DEPENDS ${KORVO_COMPRESSED_FILES})
if(TARGET korvo_remover_tests)
  add_dependencies(korvo_remover_tests korvo_compressed_files)  # it installs the build
endif()
install(FILES ${changelog_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME korvo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvo)

# The install manifest, written last: every file and link this installation
# put down, which is all korvo-remover will ever delete. Paths are those of
# the installed system (without DESTDIR, so a package's manifest is right
# once the package is unpacked).
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(destdir \"\$ENV{DESTDIR}\")
  set(manifest \"\${prefix}/${KORVO_PROGRAM_FOLDER}/install-manifest.txt\")
  set(text \"# Korvo install manifest 1\\nprefix \${prefix}\\nprogram \${prefix}/${KORVO_PROGRAM_FOLDER}\\n\")
  set(files \${CMAKE_INSTALL_MANIFEST_FILES})
  list(REMOVE_DUPLICATES files)
  foreach(file \${files})
    string(FIND \"\${file}\" \"\${destdir}\" at)
    if(destdir AND at EQUAL 0)
      string(LENGTH \"\${destdir}\" skip)
      string(SUBSTRING \"\${file}\" \${skip} -1 file)
    endif()
    string(APPEND text \"file \${file}\\n\")
  endforeach()
  foreach(program korvo korvo-cli korvo-server korvo-remover)
    if(EXISTS \"\${destdir}\${prefix}/${KORVO_PROGRAM_FOLDER}/\${program}\")
      string(APPEND text \"link \${prefix}/${CMAKE_INSTALL_BINDIR}/\${program}\\n\")
    endif()
  endforeach()
  string(APPEND text \"file \${manifest}\\n\")
  file(WRITE \"\${destdir}\${manifest}\" \"\${text}\")
  message(STATUS \"Manifest: \${destdir}\${manifest}\")")

# The Debian package: the same installation under /usr, staged with DESTDIR
# so the manifest names the installed paths. Its files belong to the package
# manager, so it is removed with apt (korvo-remover says so and leaves it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for the Korvo internet telephony service")
set(CPACK_PACKAGE_CONTACT "Korvo developers <support@korvo.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION "Voice and video calls, conferences, chat, short messages, file transfer,
video messages and an answering machine over the Korvo service, with a
console client (korvo-cli), a small reference service for tests
(korvo-server) and an uninstaller (korvo-remover).")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.korvo.example/")
# The staged programs lose their debug sections before packing (they keep
# the symbol table the crash report names functions from).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/strip_debug.cmake)
include(CPack)
