# The Debian package: `make package` (or `cpack -G DEB` in the build folder) writes
# lexiro_<version>_<arch>.deb. It installs both executables, the desktop file and icon, the
# manual pages and the package documents under /usr, and depends on the Debian packages the
# program uses at run time: the libraries it links (found by dpkg-shlibdeps), and those it
# loads or runs by name, listed below.
#
# The installed programs find what they use where Debian puts it: mutool at /usr/bin/mutool
# (beside the executables, "../bin/mutool" from them, and on the PATH), the English and
# orientation language data under /usr/share/tesseract-ocr/5/tessdata, the QML modules and
# image plugins under Qt's own folders.

# Loaded or run by name, so dpkg-shlibdeps cannot see them.
set(LEXIRO_DEB_RUNTIME_DEPENDS
    # language data copied at first start, and the tool that renders PDF pages
    tesseract-ocr-eng tesseract-ocr-osd mupdf-tools
    # the English spelling dictionary (others are used when installed)
    hunspell-en-us
    # the QML modules the interface imports
    qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls2
    qml-module-qtquick-templates2 qml-module-qtquick-dialogs qml-module-qtgraphicaleffects
    # the file dialog of desktops that offer none
    qml-module-qt-labs-folderlistmodel
    # image plugins: TIFF pages shown in the window
    qt5-image-formats-plugins)
list(JOIN LEXIRO_DEB_RUNTIME_DEPENDS ", " _lexiro_deb_depends)
# The GTK desktops' platform theme, through which the toolkit can offer the desktop's own file
# dialog (where it does not, the product shows its own).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt5-gtk-platformtheme")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lexiro)
set(CPACK_PACKAGE_VENDOR "Lexiro")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Lexiro developers <support@lexiro.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn pictures of documents into editable text")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Lexiro Image To Text Converter recognises the text of photos, scans and PDF\n"
    "files with the Tesseract engine, optionally flattening curved pages and\n"
    "detecting ruled tables. It shows every page beside its text for correction,\n"
    "exports TXT, DOCX, HTML, XLSX, CSV, searchable PDF and hOCR, and keeps every\n"
    "batch in an encrypted project file.\n"
    "\n"
    "The package holds the desktop application (lexiro) and the command-line\n"
    "converter (lexiro-cli) for batches, scripts and schedulers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.lexiro.app/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_lexiro_deb_depends}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Files made by root with the usual modes, whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Documents Debian asks of every package.
set(_lexiro_doc ${CMAKE_INSTALL_DATADIR}/doc/lexiro)
install(FILES ${PROJECT_SOURCE_DIR}/tools/debian/copyright DESTINATION ${_lexiro_doc})
set(_lexiro_changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${_lexiro_changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/tools/debian/changelog ${_lexiro_changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/debian/changelog
    VERBATIM)
add_custom_target(lexiro-debian-docs ALL DEPENDS ${_lexiro_changelog})
install(FILES ${_lexiro_changelog} DESTINATION ${_lexiro_doc})

include(CPack)
