# Run by CPack on the staged files before the Debian package is made: the
# manual page and the changelog compressed as Debian's policy asks, and the
# copyright file in Debian's machine-readable format.
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file ${staged})
  get_filename_component(name "${file}" NAME)
  get_filename_component(folder "${file}" DIRECTORY)
  if(name STREQUAL "sweepo.1")
    execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  elseif(name STREQUAL "SWEEPO.DOC")
    file(COPY "${SWEEPO_PACKAGING_DIR}/copyright" "${SWEEPO_PACKAGING_DIR}/changelog" DESTINATION "${folder}")
    execute_process(COMMAND gzip -9nf "${folder}/changelog" RESULT_VARIABLE failed)
  else()
    set(failed 0)
  endif()
  if(failed)
    message(FATAL_ERROR "preparing ${file} for the package failed")
  endif()
endforeach()
