mota_bench(logic_bench SOURCES logic_bench.cpp LIBS mota_core mota_support)
mota_bench(bench_activity SOURCES activity_bench.cpp alloc_counter.cpp LIBS mota_core)
mota_bench(cty_bench SOURCES cty_bench.cpp LIBS mota_core mota_support)
