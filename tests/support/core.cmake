# plivora_test_support: the loopback HTTP server, the temporary home, the fake platform (whose page
# rendering is the printing plug-in's real rasteriser) and the task runner.
add_library(plivora_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fake_platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loopback_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_home.cpp
)
target_include_directories(plivora_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(plivora_test_support PUBLIC plivora_services plivora_pdf_rasterizer Qt6::Network Qt6::Concurrent Qt6::Test)
plivora_warnings(plivora_test_support)
