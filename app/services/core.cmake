# plivora_core: records, the API client, the stores and the platform facade. No Qt Widgets here:
# a widget include in this library fails to compile.

# The three settings are https addresses, or plain http to this machine only (a token must never cross
# a network in the clear).
foreach(setting PLIVORA_SERVICE_BASE_URL PLIVORA_WEBSITE_URL PLIVORA_UPDATE_MANIFEST_URL)
  set(value "${${setting}}")
  if(NOT value MATCHES "^https://[^/]+"
     AND NOT value MATCHES "^http://(localhost|127\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[::1\\])(:[0-9]+)?(/|$)")
    message(FATAL_ERROR "${setting} must be https, or plain http to a loopback host: ${value}")
  endif()
endforeach()
if(NOT PLIVORA_SERVICE_BASE_URL MATCHES "/api/?$")
  message(WARNING "PLIVORA_SERVICE_BASE_URL should end in /api: ${PLIVORA_SERVICE_BASE_URL}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/plivora_build_settings.h @ONLY)

add_library(plivora_core STATIC
  ${CMAKE_SOURCE_DIR}/app/models/date_time.cpp
  ${CMAKE_SOURCE_DIR}/app/models/json_text.cpp
  ${CMAKE_SOURCE_DIR}/app/models/json_writer.cpp
  ${CMAKE_SOURCE_DIR}/app/models/scan_category.cpp
  ${CMAKE_SOURCE_DIR}/app/models/scanned_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_service.h
  ${CMAKE_CURRENT_LIST_DIR}/api_service_documents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_service_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/credential_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ocr_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/password_reset_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preferences_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preferences_store.h
  ${CMAKE_CURRENT_LIST_DIR}/response_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_service.cpp
)
target_include_directories(plivora_core
  PUBLIC ${CMAKE_SOURCE_DIR}/app ${CMAKE_SOURCE_DIR}/app/services
  PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(plivora_core PUBLIC
  Qt6::Core Qt6::Network Qt6::Concurrent QCoro6::Core QCoro6::Network qt6keychain)
plivora_warnings(plivora_core)
