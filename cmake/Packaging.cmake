# Packages built by CPack from the install rules: `cpack -G DEB` in a Linux build tree,
# `cpack` (NSIS and ZIP) in a Windows one.

if(WIN32)
  # ExtChanger.exe sits at the top of its folder, beside the texts a user opens in Notepad. The
  # read-me is a Windows user's, in plain text with the line ends Notepad expects.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
                 ${PROJECT_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

  # cpack -G NSIS: the installer, from packaging/windows/NSIS.template.in (CPack looks for its
  # templates in CPACK_MODULE_PATH first). cpack -G ZIP: the same files in one folder to unpack.
  set(CPACK_PACKAGE_NAME ExtChanger)
  set(CPACK_PACKAGE_VENDOR Morlan)
  set(CPACK_PACKAGE_FILE_NAME ExtChanger-${PROJECT_VERSION}-win64)
  set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/src/app/win32/extchanger.ico)
  # CPack hands the template only its own variables.
  set(CPACK_EXTCHANGER_DROP_TARGET_CLSID ${EXTCHANGER_DROP_TARGET_CLSID})
  set(CPACK_GENERATOR NSIS ZIP)
endif()

if(NOT WIN32)
  # The Debian package. Configure with -DCMAKE_INSTALL_PREFIX=/usr so that the window module
  # lands in the multiarch library folder (/usr/lib/<triplet>/extchanger).
  include(GNUInstallDirs)

  # Debian's copyright file, in its machine-readable format, carries the text of LICENSE.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(REGEX REPLACE "^.*Copyright[^\n]*\n\n" "" license_text "${license}")
  string(STRIP "${license_text}" license_text)
  string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
  string(REPLACE "\n" "\n " license_text " ${license_text}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in
                 ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # A package that is its own upstream keeps its change log as changelog.gz, compressed without
  # a time stamp so that the package is reproducible.
  set(changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  file(STRINGS ${changelog} newest_entry LIMIT_COUNT 1)
  if(NOT newest_entry MATCHES "^extchanger \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog: the first entry is not this version, "
                        "${PROJECT_VERSION}: ${newest_entry}")
  endif()
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
                     COMMAND gzip -9 --no-name --stdout ${changelog}
                             > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
                     DEPENDS ${changelog} VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_PACKAGE_NAME extchanger)
  set(CPACK_PACKAGE_VENDOR "The extchanger authors")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "change the extension of many files at once")
  set(CPACK_PACKAGE_HOMEPAGE_URL ${EXTCHANGER_HOME_PAGE})
  set(CPACK_GENERATOR DEB)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The extchanger authors <extchanger@example.org>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The synopsis is the summary above; this is the extended description below it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "extchanger renames many files at once by changing their file-name extension,
for example every .img file of a folder and its subfolders into .dcm. Give it
files and folders on the command line, drop them on its small window, or use
the context menu of GNOME Files (Nautilus), Dolphin, Nemo, Caja, PCManFM and
PCManFM-Qt, or Thunar's Send To menu.
.
It counts the matching files first and asks once for confirmation with that
count. It never replaces an existing file.")
  # Depends from the libraries the program and the window module link.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The window runs natively on Wayland with Qt's Wayland platform plugin. GNOME Files loads the
  # context-menu entry through nautilus-python, and Caja reads the file-manager actions only
  # with caja-actions; neither comes with its file manager. Qt's own words on the boxes (their
  # buttons) come in the user's language with qt6-translations-l10n.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n, python3-nautilus, caja-actions")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
