# What `cmake --install` puts where, and the two Debian packages that CPack makes of it
# (scripts/package). The program keeps the layout that the host expects beside its executable:
#
#   bin/plivora                  -> ../lib/plivora/Plivora (the host resolves the link to find data/)
#   lib/plivora/Plivora          the host
#   lib/plivora/data/            app.so, the engine, the plug-ins, the PDF worker and its modules,
#                                the rasteriser
#   share/applications, share/icons/hicolor, share/metainfo, share/doc/plivora
#
# The account service is a component of its own: bin/plivora-account-service, its systemd unit and its
# settings file in /etc (both under the prefix when it is not /usr).

if(WIN32)
  # Windows: Plivora.exe and the engine it imports in the installation folder (Windows finds an
  # imported DLL beside the program, not in data\), the rest in data\, Qt's DLLs and plug-ins beside
  # the program, and the installer of packaging/windows/nsis.cmake.
  set(CMAKE_INSTALL_BINDIR .)
  install(TARGETS Plivora plivora_engine RUNTIME DESTINATION . LIBRARY DESTINATION .)
  install(TARGETS app plivora_printing plivora_share plivora_url_launcher plivora-rasterizer plivora-pdf-worker
      plivora_pdf_text plivora_pdf_ocr plivora_pdf_zip plivora_pdf_jobs
    RUNTIME DESTINATION data LIBRARY DESTINATION data)
  qt_generate_deploy_app_script(TARGET Plivora OUTPUT_SCRIPT plivora_deploy NO_UNSUPPORTED_PLATFORM_ERROR)
  install(SCRIPT ${plivora_deploy})
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.md DESTINATION .)
  set(PLIVORA_SOURCE_DIR ${CMAKE_SOURCE_DIR})
  include(${CMAKE_SOURCE_DIR}/packaging/windows/nsis.cmake)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)

set(PLIVORA_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/plivora)
if(CMAKE_INSTALL_LIBDIR MATCHES "^lib/")
  # Debian's multiarch libdir: the program's own folder stays lib/plivora.
  set(PLIVORA_INSTALL_DIR lib/plivora)
endif()
set(PLIVORA_INSTALL_DATA_DIR ${PLIVORA_INSTALL_DIR}/data)
set(PLIVORA_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging/linux)

# Everything that the build puts in data/. A new file there needs its line here: tests/package
# compares the installed data/ with the build's.
set(PLIVORA_DATA_TARGETS
  app plivora_engine plivora_printing plivora_share plivora_url_launcher
  plivora-rasterizer plivora-pdf-worker plivora_pdf_text plivora_pdf_ocr plivora_pdf_zip plivora_pdf_jobs)

# Installed binaries find their libraries where the build does: beside them and in data/.
set_target_properties(Plivora ${PLIVORA_DATA_TARGETS} PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/data")

# Debian wants every shared object linked against libc. A module that calls none of its functions
# itself (the zip module: libzip and Qt only) loses it to the linker's --as-needed, GCC's default here.
foreach(target ${PLIVORA_DATA_TARGETS})
  get_target_property(type ${target} TYPE)
  if(type MATCHES "SHARED_LIBRARY|MODULE_LIBRARY")
    target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed,-lc,--pop-state")
  endif()
endforeach()

install(TARGETS Plivora RUNTIME DESTINATION ${PLIVORA_INSTALL_DIR} COMPONENT program)
install(TARGETS ${PLIVORA_DATA_TARGETS}
  RUNTIME DESTINATION ${PLIVORA_INSTALL_DATA_DIR} COMPONENT program
  LIBRARY DESTINATION ${PLIVORA_INSTALL_DATA_DIR} COMPONENT program)
# A relative link, so that the installed tree can be moved (or unpacked anywhere, as the tests do).
file(RELATIVE_PATH plivora_link_target /${CMAKE_INSTALL_BINDIR} /${PLIVORA_INSTALL_DIR}/Plivora)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"${plivora_link_target}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/plivora\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/plivora\")"
  COMPONENT program)

install(FILES ${PLIVORA_PACKAGING_DIR}/plivora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT program)
# The release in the metainfo is the project's version, like the window's, the update check's and the
# packages'.
configure_file(${PLIVORA_PACKAGING_DIR}/org.plivora.Plivora.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/packaging/org.plivora.Plivora.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/org.plivora.Plivora.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${PLIVORA_PACKAGING_DIR}/icons/${size}/plivora.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT program)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/packaging/plivora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT program)
install(FILES ${CMAKE_BINARY_DIR}/packaging/plivora-account-service.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
  COMPONENT service)

# The service.
install(TARGETS plivora-account-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT service)
# /etc and /lib/systemd/system for a system install (prefix /usr), else under the prefix; the unit runs
# the service from the prefix. Decided when installing, since CPack installs with its own prefix.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(plivora_etc /etc)
    set(plivora_units /lib/systemd/system)
  else()
    set(plivora_etc \${CMAKE_INSTALL_PREFIX}/etc)
    set(plivora_units \${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
  endif()
  set(PLIVORA_SERVICE_SETTINGS \${plivora_etc}/plivora-account-service/plivora-account-service.conf)
  set(PLIVORA_SERVICE_PROGRAM \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/plivora-account-service)
  configure_file(\"${PLIVORA_PACKAGING_DIR}/service/plivora-account-service.service.in\"
    \"${CMAKE_BINARY_DIR}/packaging/unit/plivora-account-service.service\" @ONLY)
  file(INSTALL DESTINATION \${plivora_etc}/plivora-account-service TYPE FILE
    FILES \"${PLIVORA_PACKAGING_DIR}/service/plivora-account-service.conf\")
  file(INSTALL DESTINATION \${plivora_units} TYPE FILE
    FILES \"${CMAKE_BINARY_DIR}/packaging/unit/plivora-account-service.service\")"
  COMPONENT service)

# The notices, one set per package (Debian wants each in /usr/share/doc/PACKAGE).
foreach(component program service)
  if(component STREQUAL program)
    set(package plivora)
  else()
    set(package plivora-account-service)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    COMPONENT ${component})
  install(FILES ${PLIVORA_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    COMPONENT ${component})
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    COMPONENT ${component})
endforeach()
# The changelog and the manual pages, compressed the way Debian wants them (gzip -9n: no name, no time).
find_program(PLIVORA_GZIP gzip REQUIRED)
set(plivora_compressed)
foreach(file changelog plivora.1 plivora-account-service.8)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${file}.gz
    COMMAND ${PLIVORA_GZIP} -9nc ${PLIVORA_PACKAGING_DIR}/${file} > ${CMAKE_BINARY_DIR}/packaging/${file}.gz
    DEPENDS ${PLIVORA_PACKAGING_DIR}/${file} VERBATIM)
  list(APPEND plivora_compressed ${CMAKE_BINARY_DIR}/packaging/${file}.gz)
endforeach()
add_custom_target(plivora_packaging_files ALL DEPENDS ${plivora_compressed})

# The packages.
set(CPACK_PACKAGE_NAME plivora)
set(CPACK_PACKAGE_VENDOR "${PLIVORA_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Plivora <paquets@plivora.test>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installed with DESTDIR, so that the service's /etc and /lib/systemd files land in the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL program service)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/data)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME plivora)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION text)
# What the shared libraries do not say: QtKeychain loads libsecret at run time, the search index opens
# SQLite through Qt's driver plug-in, the look needs its two fonts (and the emoji of some texts, a
# recommendation, like Qt's Wayland platform), the text recognition reads the French and English
# language data.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS
  "libsecret-1-0, libqt6sql6-sqlite, fonts-roboto, fonts-material-design-icons-iconfont, tesseract-ocr-fra, tesseract-ocr-eng")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, fonts-noto-color-emoji, qt6-wayland")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "document manager for an online scanning account
Plivora signs in to an online account service, lists the account's scanned
documents by date and by category, downloads and shows them, and shares,
renames, moves and deletes them. Its local PDF tools merge, split, lock,
unlock, watermark and sign any PDF of the computer, and export it to text or
to a Word-compatible document. Every text shown is in French.")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME plivora-account-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION net)
# SQLite is the default database; PostgreSQL is one driver away.
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite")
set(CPACK_DEBIAN_SERVICE_PACKAGE_SUGGESTS "libqt6sql6-psql")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
  ${PLIVORA_PACKAGING_DIR}/service/conffiles
  ${PLIVORA_PACKAGING_DIR}/service/postinst
  ${PLIVORA_PACKAGING_DIR}/service/prerm
  ${PLIVORA_PACKAGING_DIR}/service/postrm)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_SERVICE_DESCRIPTION "account service for the Plivora document manager
The server side of Plivora's API: accounts and sessions, the scanned
documents and their pages, categories, folders and shared links, the update
manifest and the share pages, over HTTP on one port. It keeps its data in
SQLite under /var/lib/plivora-account-service, or on a PostgreSQL server
that several service processes share. It runs as a systemd service under a
system user of its own.")

include(CPack)
