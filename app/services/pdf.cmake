# plivora_pdf: the local PDF tools (qpdf for structure, encryption and writing, Poppler for text,
# libzip for the Word-compatible package). No Qt Widgets here.
add_library(plivora_pdf STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pdf_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_password_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_signature_placement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_tools_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_page_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_page_template.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_page_stamper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_helvetica_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_word_package.cpp
)
target_include_directories(plivora_pdf PUBLIC ${CMAKE_SOURCE_DIR}/app)
target_link_libraries(plivora_pdf
  PUBLIC Qt6::Core Qt6::Gui QCoro6::Core
  PRIVATE qpdf::libqpdf PkgConfig::POPPLER_QT6 libzip::zip Qt6::Concurrent)
target_compile_definitions(plivora_pdf PUBLIC POINTERHOLDER_TRANSITION=4)
plivora_warnings(plivora_pdf)
