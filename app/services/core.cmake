# plivora_core: records, the API client, the stores and the platform facade. No Qt Widgets here:
# a widget include in this library fails to compile.
add_library(plivora_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/platform.cpp
)
target_include_directories(plivora_core PUBLIC ${CMAKE_SOURCE_DIR}/app)
target_link_libraries(plivora_core PUBLIC Qt6::Core Qt6::Network QCoro6::Core QCoro6::Network)
plivora_warnings(plivora_core)
