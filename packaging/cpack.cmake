# Packages: a Debian package on Linux (cpack -G DEB, scripts/package.sh), an NSIS
# or WiX installer on Windows (docs/windows-build.md).
set(CPACK_PACKAGE_NAME "veltrano")
set(CPACK_PACKAGE_VENDOR "Veltrano")
set(CPACK_PACKAGE_CONTACT "Veltrano maintainers <maintainers@veltrano.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lab journal for EPR spectroscopy experiments")
set(CPACK_PACKAGE_DESCRIPTION
    "Veltrano records electron paramagnetic resonance experiments, imports
spectra and parameter files of Bruker Elexsys E680 and EMXplus
spectrometers, shows spectra as plots, writes PDF and DOCX reports in
Russian and plans work in a calendar with reminders. Everything stays on
the local machine: one SQLite database and a folder of attachments.
veltrano-cli gives the same journal to scripts, backups included.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Veltrano")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/" "/\\\\.git/")

# Debian: dependencies from the libraries the programs link (dpkg-shlibdeps), plus
# what is loaded at run time or linked to instead of shipped.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libpq is opened only when a server journal is used, so dpkg-shlibdeps does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core, libpq5")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, qt6-translations-l10n, dbus-user-session")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# Windows: an MSI whose Start-menu shortcut carries the application id the
# notifications need (the shortcut is written by the patch, not by CPack).
set(CPACK_WIX_UPGRADE_GUID "6C2E7A1B-3F0D-4E8A-9B25-5D1C0F7E4A93")
set(CPACK_WIX_PATCH_FILE "${PROJECT_SOURCE_DIR}/packaging/windows/wix_patch.xml")
set(CPACK_WIX_PRODUCT_ICON "${VELTRANO_OUTPUT_DIR}/assets/app.ico")
set(CPACK_WIX_CULTURES "ru-RU")

if(WIN32)
  set(CPACK_GENERATOR "WIX")
else()
  set(CPACK_GENERATOR "DEB")
endif()
include(CPack)
