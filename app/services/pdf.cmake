# plivora_pdf: the local PDF tools (qpdf for structure, encryption and writing, libpng for the
# signature image, libzip for the Word-compatible package), on Qt Core only. No Qt Widgets, no Qt Gui.
find_package(PNG REQUIRED)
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
  ${CMAKE_CURRENT_LIST_DIR}/pdf_png_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_text_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_word_package.cpp
)
target_include_directories(plivora_pdf PUBLIC ${CMAKE_SOURCE_DIR}/app)
target_link_libraries(plivora_pdf
  PUBLIC Qt6::Core QCoro6::Core
  PRIVATE qpdf::libqpdf PNG::PNG libzip::zip Qt6::Concurrent)
target_compile_definitions(plivora_pdf PUBLIC POINTERHOLDER_TRANSITION=4)
plivora_warnings(plivora_pdf)

# plivora_pdf_text: the text extraction (Poppler, which brings Qt Gui), a module that plivora_pdf
# loads on first use, so that merging, splitting or stamping never loads Poppler. It goes to data/
# with everything else the host loads; the build tree's folder is the fallback for programs that
# run from elsewhere in the tree (tests).
add_library(plivora_pdf_text MODULE ${CMAKE_CURRENT_LIST_DIR}/pdf_text_extractor.cpp)
target_include_directories(plivora_pdf_text PRIVATE ${CMAKE_SOURCE_DIR}/app)
target_link_libraries(plivora_pdf_text PRIVATE Qt6::Core PkgConfig::POPPLER_QT6)
plivora_warnings(plivora_pdf_text)
target_compile_definitions(plivora_pdf PRIVATE
  PLIVORA_PDF_TEXT_BUILD_DIR="$<TARGET_FILE_DIR:plivora_pdf_text>")
# Whatever uses the PDF tools gets the module built with it.
add_dependencies(plivora_pdf plivora_pdf_text)
