# LoTW's activity list. The reader's source is compiled in for its coverage; the rest of the
# logic library comes from mota_core.
mota_fuzz(fuzz_activity SOURCES fuzz_activity.cpp ${CMAKE_SOURCE_DIR}/src/core/activity.cpp LIBS mota_core)
target_include_directories(fuzz_activity PRIVATE ${CMAKE_SOURCE_DIR}/src)
