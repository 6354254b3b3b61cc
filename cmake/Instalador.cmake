# The Windows installer: CPack with NSIS (makensis runs on Linux too) makes
# VelmorandCenter-VERSION-setup.exe from the install rules of the Windows
# build. Per machine, in Program Files, with a Start-menu entry, the entry in
# Apps and an uninstaller that removes only what was installed (the user's
# plug-ins and the program's data under AppData are left alone). The NSIS
# commands of our own are in cmake/instalador/.
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME "Velmorand Center")
set(CPACK_PACKAGE_VENDOR "Velmorand")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Instala y actualiza los plug-ins VST3 de Velmorand")
set(CPACK_PACKAGE_FILE_NAME "VelmorandCenter-${PROJECT_VERSION}-setup")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Velmorand Center")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Velmorand Center")
# Start-menu entry: the program's executable (without extension) and its name.
set(CPACK_PACKAGE_EXECUTABLES "velmorand-center;Velmorand Center")
set(CPACK_NSIS_PACKAGE_NAME "Velmorand Center")
set(CPACK_NSIS_DISPLAY_NAME "Velmorand Center")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_INSTALLED_ICON_NAME "velmorand-center.exe")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/Source/Aplicacion/Windows/emblema.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/Source/Aplicacion/Windows/emblema.ico")
set(CPACK_NSIS_URL_INFO_ABOUT "${VELMORAND_WEB}")
set(CPACK_NSIS_UNINSTALL_NAME "Desinstalar")
# A new version replaces the old one in place of sitting beside it.
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# A 64-bit installer for the 64-bit program (its registry and Program Files
# are the native ones), in Unicode for the Spanish sentences of our own.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(instalador_nsh ${PROJECT_SOURCE_DIR}/cmake/instalador)
file(TO_NATIVE_PATH "${instalador_nsh}" instalador_nsh)
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "!include \\\"${instalador_nsh}/AlInstalar.nsh\\\"")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "!include \\\"${instalador_nsh}/AlDesinstalar.nsh\\\"")
include(CPack)
