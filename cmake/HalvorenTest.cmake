# halvoren_add_test(NAME name SOURCES a.cpp ... LIBS hv_x ... [LABELS l])
# Builds one QtTest executable and registers it with ctest, headless and with
# its own temporary data and settings folders.
function(halvoren_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} hv_testsupport Qt6::Test)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HALVOREN_ASSET_DIR=${HALVOREN_ASSET_DIR};HALVOREN_DB_DIR=${HALVOREN_DB_DIR};HALVOREN_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts"
    TIMEOUT 300)
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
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
