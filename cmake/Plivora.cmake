# Shared helpers for the project's own targets.

# Warnings as errors on our own code (never on third-party headers, which are system includes).
function(plivora_warnings target)
  if(MSVC)
    # The Windows build: UTF-8 sources (the French texts), standard conformance.
    target_compile_options(${target} PRIVATE /W4 /WX /permissive- /utf-8 /Zc:__cplusplus)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  endif()
  # qpdf 11.3 warns about its pointer transition in every header unless told which side we are on.
  target_compile_definitions(${target} PRIVATE POINTERHOLDER_TRANSITION=4)
endfunction()

# plivora_add_test(NAME name LABEL label SOURCES ... LIBS ... [ENV VAR=VALUE ...] [RUNNER script])
# One Qt Test executable per area, registered with CTest, run offscreen (through RUNNER, given the
# executable's path, when set; its exit code 77 reports the test skipped).
function(plivora_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT;RUNNER" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  plivora_warnings(${T_NAME})
  if(T_RUNNER)
    add_test(NAME ${T_NAME} COMMAND ${T_RUNNER} $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE 77)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABEL}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PLIVORA_BUILD_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
endfunction()
