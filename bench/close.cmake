# The time from the window's close button to the end of the process, over repeated runs. It
# needs no benchmark library, so the Windows build has it too (run under Wine by hand).
add_executable(bench_close ${CMAKE_SOURCE_DIR}/bench/close.cpp)
if(NOT WIN32)
  target_link_libraries(bench_close PRIVATE PkgConfig::X11)
endif()
target_compile_options(bench_close PRIVATE ${MOTA_WARNINGS})
add_dependencies(bench_close mota-lotw)
