mota_bench(card_bench SOURCES card_bench.cpp LIBS mota_app)
