# The Debian package, built with CPack (`cpack -G DEB` in the build folder):
# the files of the install rules below /usr, the program stripped, the
# libraries it needs found by dpkg-shlibdeps. packaging/debian-files.cmake
# then puts in what Debian's policy asks of every package: the manual page
# and the changelog compressed, and the copyright file.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "sweepo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "The SWEEPO developers <sweepo@sweepo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "delete backup and temporary files in every directory of a drive")
set(CPACK_PACKAGE_DESCRIPTION
    "SWEEPO walks a directory tree (a drive) depth first on a framed text\nscreen and deletes the files that match up to 13 filespecs (*.BAK,\n*.SIK and *.~?? by default), under switches for hidden, read-only and\nzero-length files, file age and confirmation with a file viewer. It\nprints a summary, can write a log and a list of what it deleted, and\nhas a preview that deletes nothing. It never follows a symbolic link,\nnever leaves the directory it was given, and never deletes a file that\nwas replaced or moved out of the tree while it was walked.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/debian-files.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(SWEEPO_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging-config.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/packaging-config.cmake "set(SWEEPO_PACKAGING_DIR \"${SWEEPO_PACKAGING_DIR}\")\n")
include(CPack)
