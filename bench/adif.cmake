mota_bench(bench_adif SOURCES adif_bench.cpp LIBS mota_app mota_support)
target_include_directories(bench_adif PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# Peak resident memory of reading and parsing one file: bench_adif_rss FILE (or --make N FILE).
add_executable(bench_adif_rss adif_rss.cpp)
target_link_libraries(bench_adif_rss PRIVATE mota_core mota_support)
# Heap taken by the records, the rows, the tally and the search index: bench_memory DIR | --tiny N.
add_executable(bench_memory memory.cpp)
target_link_libraries(bench_memory PRIVATE mota_core)
target_include_directories(bench_memory PRIVATE ${CMAKE_SOURCE_DIR}/src)
