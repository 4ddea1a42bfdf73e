# halvoren_add_test(NAME name SOURCES a.cpp ... LIBS hv_x ... [LABELS l]
#                   [FUNCTIONS f ...])
# Builds one QtTest executable and registers it with ctest, headless and with
# its own temporary data and settings folders. With FUNCTIONS, each test
# function is a ctest of its own (name.f), so that long ones run side by side
# (each process has its own folders, and a main-server test its own database).
function(halvoren_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;FUNCTIONS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} hv_testsupport Qt6::Test)
  set(tests)
  if(T_FUNCTIONS)
    foreach(f ${T_FUNCTIONS})
      add_test(NAME ${T_NAME}.${f} COMMAND ${T_NAME} ${f})
      list(APPEND tests ${T_NAME}.${f})
    endforeach()
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set(tests ${T_NAME})
  endif()
  set_tests_properties(${tests} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HALVOREN_ASSET_DIR=${HALVOREN_ASSET_DIR};HALVOREN_DB_DIR=${HALVOREN_DB_DIR};HALVOREN_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts"
    TIMEOUT 300)
  if(T_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# halvoren_add_db_test(NAME name SOURCES a.cpp ... LIBS hv_x ... [LABELS l])
# The same test on both engines of the main server: name_sqlite (the embedded
# SQLite file) and name_postgresql (the server the HALVOREN_TEST_PG_* variables
# name; skipped when they are unset, failed when CI=true), built with
# HV_TEST_ENGINE_SQLITE or HV_TEST_ENGINE_POSTGRESQL.
function(halvoren_add_db_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  foreach(engine sqlite postgresql)
    string(TOUPPER ${engine} ENGINE)
    halvoren_add_test(NAME ${T_NAME}_${engine} SOURCES ${T_SOURCES} LIBS ${T_LIBS} LABELS ${T_LABELS})
    target_compile_definitions(${T_NAME}_${engine} PRIVATE HV_TEST_ENGINE_${ENGINE})
  endforeach()
endfunction()
