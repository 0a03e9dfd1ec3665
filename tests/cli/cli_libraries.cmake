# veltrano-cli starts with Qt Core and the store's libraries only: the drawing
# libraries come with its module when plot or report runs, libpq when a server
# journal is opened. Checked on the program's NEEDED entries and on what the
# dynamic loader reports (LD_DEBUG=files) for real runs.
# cmake -DCLI=... -DMODULE=... -DREADELF=... -DWORK=... -P cli_libraries.cmake
set(DRAWING_LIBRARIES "libQt6(Gui|Widgets|PrintSupport|Svg|DBus)|QCustomPlot")

execute_process(COMMAND ${READELF} -d ${CLI} OUTPUT_VARIABLE program_dynamic COMMAND_ERROR_IS_FATAL ANY)
if(program_dynamic MATCHES "NEEDED[^\n]*(${DRAWING_LIBRARIES}|libpq)")
  message(FATAL_ERROR "veltrano-cli links ${CMAKE_MATCH_1}:\n${program_dynamic}")
endif()
execute_process(COMMAND ${READELF} -d ${MODULE} OUTPUT_VARIABLE module_dynamic COMMAND_ERROR_IS_FATAL ANY)
foreach(library libQt6Widgets libQCustomPlotQt6)
  if(NOT module_dynamic MATCHES "NEEDED[^\n]*${library}")
    message(FATAL_ERROR "the drawing module does not link ${library}:\n${module_dynamic}")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/sample.txt "Wavelength (nm) Intensity\n400 1.5\n401 2.5\n402 0.5\n")

# Runs the program in WORK; `loaded` gets the libraries the loader opened.
function(run_cli expected_status)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_DEBUG=files ${CLI} ${ARGN}
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "veltrano-cli ${ARGN}: status ${status}, not ${expected_status}\n${err}")
  endif()
  string(REGEX MATCHALL "file=[^ ]+" files "${err}")
  set(loaded "${files}" PARENT_SCOPE)
  set(output "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_not_loaded pattern what)
  if(loaded MATCHES "file=[^;]*(${pattern})")
    message(FATAL_ERROR "${what} loads ${CMAKE_MATCH_1}: ${loaded}")
  endif()
endfunction()

function(expect_loaded pattern what)
  if(NOT loaded MATCHES "file=[^;]*(${pattern})")
    message(FATAL_ERROR "${what} does not load ${pattern}: ${loaded}")
  endif()
endfunction()

foreach(command --version --help)
  run_cli(0 ${command})
  expect_not_loaded("${DRAWING_LIBRARIES}|libpq|veltrano-cli-draw" "veltrano-cli ${command}")
endforeach()
run_cli(0 add sample.txt)
string(STRIP "${output}" id)
expect_not_loaded("${DRAWING_LIBRARIES}|libpq|veltrano-cli-draw" "veltrano-cli add")
foreach(command list "export-csv;${id};sample.csv" "backup;journal.zip")
  run_cli(0 ${command})
  expect_not_loaded("${DRAWING_LIBRARIES}|libpq|veltrano-cli-draw" "veltrano-cli ${command}")
endforeach()

run_cli(0 plot ${id} plot.png)
expect_loaded("veltrano-cli-draw" "veltrano-cli plot")
expect_loaded("libQt6Widgets" "veltrano-cli plot")
expect_not_loaded("libpq" "veltrano-cli plot of a file journal")
file(SIZE ${WORK}/plot.png plot_bytes)
if(plot_bytes LESS 1000)
  message(FATAL_ERROR "plot.png has ${plot_bytes} bytes")
endif()

# A program without its module says so, and the other commands still work.
file(COPY ${CLI} DESTINATION ${WORK}/alone)
get_filename_component(cli_name ${CLI} NAME)
set(CLI ${WORK}/alone/${cli_name})
run_cli(1 plot ${id} alone.png)
if(NOT err MATCHES "Не удалось загрузить модуль рисования veltrano-cli: файл не найден: ")
  message(FATAL_ERROR "plot without the module: ${err}")
endif()
run_cli(0 list)

# No server listens on port 1: libpq is loaded, the connection refused.
run_cli(1 list --db postgresql://127.0.0.1:1/none)
expect_loaded("libpq" "veltrano-cli list of a server journal")
expect_not_loaded("${DRAWING_LIBRARIES}" "veltrano-cli list of a server journal")
