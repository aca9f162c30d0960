# The awards view drawn headless over a million-contact tally.
mota_bench(bench_awards_view SOURCES awards_view_bench.cpp ${CMAKE_SOURCE_DIR}/tests/ui_driver.cpp
  LIBS mota_app mota_support)
target_include_directories(bench_awards_view PRIVATE ${CMAKE_SOURCE_DIR}/tests)
