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
