# Packages, made with CPack through the package presets: a Debian package of the programs and
# their manual pages on Linux (cpack --preset deb), a ZIP of the .exe files and the README for
# Windows (cpack --preset windows-x86, windows-x64).

set(CPACK_PACKAGE_NAME dirsweep)
set(CPACK_PACKAGE_VENDOR "the dirsweep developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "delete the repeats of tagged file names in a folder")
# Lines of at most 79 characters, as Debian shows them; no quotes or semicolons, which CPack
# would mangle.
set(CPACK_PACKAGE_DESCRIPTION
    "dirsweep walks the listing of the current directory once, in the order the
file system lists it, and DELETES every file whose name repeats the last kept
name up to that name's last closing bracket: after Film [CZ].avi, the file
Film [CZ].srt is deleted. It takes no arguments and deletes at once, in the
directory it is started in. Directories and read-only files are never deleted.
.
dirsweep-sorted sweeps a directory the same way, but meets its names in the
order NTFS lists them, whatever the file system, so that related names meet.
dirsweep-preview shows what either sweep would do, deleting nothing, and
dirsweep-restore puts back what dirsweep-sorted --trash moved into the trash or
--move-to moved into a holding folder.")
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The packages' file times are the last commit's, so that two builds of it give the same bytes.
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake.in
    ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(windows_kind windows-x64)
    else()
        set(windows_kind windows-x86)
    endif()
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${windows_kind})
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DIRSWEEP_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The completion files do nothing without it.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
    # The files of a Debian package are owned by root whoever builds it.
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
