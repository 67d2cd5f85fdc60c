# Configures and builds tests/windows/cross for x86_64-w64-mingw32, then checks what Plivora.exe imports
# and that it carries its resources.
foreach(step configure build)
  if(step STREQUAL configure)
    set(command ${CMAKE_COMMAND} -S ${PLIVORA_SOURCE_DIR}/tests/windows/cross -B ${CROSS_BINARY_DIR} -G Ninja
      --toolchain ${PLIVORA_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
      -DPLIVORA_SOURCE_DIR=${PLIVORA_SOURCE_DIR} -DPLIVORA_VERSION=${PLIVORA_VERSION}
      "-DPLIVORA_COMPANY_NAME=${PLIVORA_COMPANY_NAME}" "-DPLIVORA_LEGAL_COPYRIGHT=${PLIVORA_LEGAL_COPYRIGHT}")
  else()
    set(command ${CMAKE_COMMAND} --build ${CROSS_BINARY_DIR} -j 4)
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Windows cross-check: ${step} failed (${result})")
  endif()
endforeach()

set(exe ${CROSS_BINARY_DIR}/host/Plivora.exe)
if(NOT EXISTS ${exe})
  message(FATAL_ERROR "Windows cross-check: ${exe} was not built")
endif()
execute_process(COMMAND x86_64-w64-mingw32-objdump -p ${exe} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Windows cross-check: objdump failed on ${exe}")
endif()
foreach(expected
    "DLL Name: plivora_engine.dll" "DLL Name: plivora_printing.dll" "DLL Name: plivora_share.dll"
    "DLL Name: plivora_url_launcher.dll" "PlivoraViewControllerCreate" "PlivoraPrintingPluginRegister"
    "DwmSetWindowAttribute" "CommandLineToArgvW" "RegGetValueW" "CoInitializeEx" "Subsystem		00000002")
  string(FIND "${headers}" "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "Windows cross-check: Plivora.exe lacks \"${expected}\"")
  endif()
endforeach()
# The resource section: the icon group, the manifest and the version strings (UTF-16).
execute_process(COMMAND x86_64-w64-mingw32-objdump -s -j .rsrc ${exe} OUTPUT_VARIABLE resources)
foreach(expected "PerMonitorV2" "asInvoker" "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a")
  string(FIND "${resources}" "${expected}" found)
  if(found EQUAL -1)
    # objdump splits the dump in 16-byte lines; check the manifest file's text in the raw section instead.
    file(READ ${exe} raw HEX)
    string(HEX "${expected}" needle)
    string(TOLOWER "${needle}" needle)
    string(FIND "${raw}" "${needle}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "Windows cross-check: the manifest lacks \"${expected}\"")
    endif()
  endif()
endforeach()
message(STATUS "Windows cross-check: Plivora.exe built and checked")
