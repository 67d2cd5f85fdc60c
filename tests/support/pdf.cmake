# plivora_test_pdf_fixtures: PDF files made by code (A4/Letter pages, text, annotations and form
# fields, rotated and offset pages, encrypted files) and signature PNGs.
add_library(plivora_test_pdf_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/pdf_fixtures.cpp)
target_include_directories(plivora_test_pdf_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(plivora_test_pdf_fixtures PUBLIC Qt6::Core Qt6::Gui PRIVATE qpdf::libqpdf)
plivora_warnings(plivora_test_pdf_fixtures)
