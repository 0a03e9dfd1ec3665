# Windows install step: Qt's own DLLs and plugins by windeployqt, the other DLLs
# the programs and veltrano-cli's drawing module load (SQLite, libzip, QCustomPlot,
# the compiler's runtime) from the folders of the toolchain and the libraries, and
# libpq with its own DLLs, which the store opens only for a server journal.
if(NOT WIN32)
  return()
endif()
get_target_property(VELTRANO_QMAKE Qt6::qmake IMPORTED_LOCATION)
get_filename_component(VELTRANO_QT_BIN "${VELTRANO_QMAKE}" DIRECTORY)
find_program(VELTRANO_WINDEPLOYQT windeployqt HINTS "${VELTRANO_QT_BIN}" REQUIRED)
get_filename_component(VELTRANO_COMPILER_BIN "${CMAKE_CXX_COMPILER}" DIRECTORY)
set(VELTRANO_DLL_DIRS "${VELTRANO_QT_BIN}" "${VELTRANO_COMPILER_BIN}" ${CMAKE_PREFIX_PATH})
list(TRANSFORM CMAKE_PREFIX_PATH APPEND "/bin" OUTPUT_VARIABLE VELTRANO_PREFIX_BINS)
list(APPEND VELTRANO_DLL_DIRS ${VELTRANO_PREFIX_BINS})
find_file(VELTRANO_LIBPQ_DLL libpq.dll HINTS ${VELTRANO_DLL_DIRS} REQUIRED)

install(CODE "
  set(bin \"\${CMAKE_INSTALL_PREFIX}/${VELTRANO_INSTALL_BINDIR}\")
  execute_process(COMMAND \"${VELTRANO_WINDEPLOYQT}\" --no-compiler-runtime --dir \"\${bin}\"
                          \"\${bin}/veltrano.exe\" \"\${bin}/veltrano-cli.exe\" \"\${bin}/veltrano-cli-draw.dll\"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(GET_RUNTIME_DEPENDENCIES
       EXECUTABLES \"\${bin}/veltrano.exe\" \"\${bin}/veltrano-cli.exe\"
       MODULES \"\${bin}/veltrano-cli-draw.dll\"
       LIBRARIES \"${VELTRANO_LIBPQ_DLL}\"
       RESOLVED_DEPENDENCIES_VAR found UNRESOLVED_DEPENDENCIES_VAR missing
       DIRECTORIES ${VELTRANO_DLL_DIRS}
       PRE_EXCLUDE_REGEXES \"^api-ms-\" \"^ext-ms-\"
       POST_EXCLUDE_REGEXES \"[Ss]ystem32\" \"[Ww]indows\")
  file(INSTALL \${found} \"${VELTRANO_LIBPQ_DLL}\" DESTINATION \"\${bin}\")
  if(missing)
    message(WARNING \"DLLs not found: \${missing}\")
  endif()
")
