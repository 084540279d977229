# korvo_module(NAME <target> [DEPS <libs...>] [TEST_DEPS <libs...>]
#              [EXCLUDE <files...>])
#
# Every module folder holds one static library built from its *.cpp files and
# one test program built from its *_test.cpp files (tests live beside the code
# they test). Files named *_main.cpp are programs and belong to neither.
# EXCLUDE leaves out files that another target of the folder builds: a
# korvo_library (the protocol both the engine and the service link) or a
# library of its own (the ZIP writer the sound generator links).
function(korvo_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${M_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB programs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_main.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(programs)
    list(REMOVE_ITEM sources ${programs})
  endif()

  if(NOT sources)
    # A module that holds only headers so far.
    add_library(${M_NAME} INTERFACE)
    target_include_directories(${M_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${M_NAME} INTERFACE ${M_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${M_NAME} STATIC ${sources})
  target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${M_NAME} PUBLIC ${M_DEPS} Threads::Threads)

  if(KORVO_TESTS AND tests)
    add_executable(${M_NAME}_tests ${tests})
    target_link_libraries(${M_NAME}_tests PRIVATE ${M_NAME} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${M_NAME}_tests PRIVATE KORVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_test(NAME ${M_NAME} COMMAND ${M_NAME}_tests)
    set_tests_properties(${M_NAME} PROPERTIES TIMEOUT 900)
  endif()
endfunction()

# korvo_library(NAME <target> SOURCES <files...> [DEPS <libs...>])
#
# A static library from named files of a module folder; its tests stay in
# the folder's test program.
function(korvo_library)
  cmake_parse_arguments(L "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${L_NAME} STATIC ${L_SOURCES})
  target_include_directories(${L_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
endfunction()
