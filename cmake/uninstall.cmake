# The uninstall target's script: removes exactly the files that the last
# install from this build folder wrote, as its install_manifest.txt lists
# them, and names each one. Folders stay, also those left empty: the install
# may have found them in place, and nothing else is removed.
#
#   cmake -DSWEEPO_MANIFEST=BUILD/install_manifest.txt -P cmake/uninstall.cmake
if(NOT SWEEPO_MANIFEST OR NOT EXISTS "${SWEEPO_MANIFEST}")
  message(FATAL_ERROR "uninstall: no ${SWEEPO_MANIFEST}: nothing was installed from this build folder "
                      "(cmake --install writes it), so nothing is removed")
endif()
file(STRINGS "${SWEEPO_MANIFEST}" installed)
set(removed 0)
set(gone 0)
set(kept "")
foreach(file IN LISTS installed)
  if(file STREQUAL "")
    continue()
  endif()
  if(IS_DIRECTORY "${file}" AND NOT IS_SYMLINK "${file}")
    # The manifest lists files only; a folder in its place now is not ours.
    list(APPEND kept "${file} (now a folder)")
  elseif(EXISTS "${file}" OR IS_SYMLINK "${file}")
    file(REMOVE "${file}")
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      list(APPEND kept "${file}")
    else()
      message(STATUS "Removed: ${file}")
      math(EXPR removed "${removed} + 1")
    endif()
  else()
    message(STATUS "Gone already: ${file}")
    math(EXPR gone "${gone} + 1")
  endif()
endforeach()
if(kept)
  list(JOIN kept "\n  " kept_lines)
  message(FATAL_ERROR "uninstall: could not remove:\n  ${kept_lines}\n"
                      "the manifest ${SWEEPO_MANIFEST} is kept")
endif()
file(REMOVE "${SWEEPO_MANIFEST}")
message(STATUS "uninstall: removed the ${removed} files of ${SWEEPO_MANIFEST} (${gone} were gone already) "
               "and the manifest; folders are left as they are")
