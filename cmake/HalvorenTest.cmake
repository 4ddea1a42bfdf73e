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
