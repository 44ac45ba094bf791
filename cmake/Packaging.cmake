# Packages of the installed program, made by CPack from the install rules.

if(WIN32)
  # ExtChanger.exe sits at the top of its folder, beside the texts a user opens in Notepad.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

  # cpack -G NSIS: the installer, from packaging/windows/NSIS.template.in (CPack looks for its
  # templates in CPACK_MODULE_PATH first). cpack -G ZIP: the same files in one folder to unpack.
  set(CPACK_PACKAGE_NAME ExtChanger)
  set(CPACK_PACKAGE_VENDOR Morlan)
  set(CPACK_PACKAGE_FILE_NAME ExtChanger-${PROJECT_VERSION}-win64)
  set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/src/app/win32/extchanger.ico)
  set(CPACK_GENERATOR NSIS ZIP)
endif()

include(CPack)
