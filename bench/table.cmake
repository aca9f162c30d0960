# The contact table over a million-contact comparison, drawn headless.
mota_bench(bench_table SOURCES table_bench.cpp ${CMAKE_SOURCE_DIR}/tests/ui_driver.cpp LIBS mota_app mota_support)
target_include_directories(bench_table PRIVATE ${CMAKE_SOURCE_DIR}/tests)
