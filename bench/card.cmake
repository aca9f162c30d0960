mota_bench(card_bench SOURCES card_bench.cpp alloc_counter.cpp LIBS mota_app)
