# benchmarks of this area: mota_bench(...) lines
