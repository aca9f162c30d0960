# The ADIF reader, and the reader after the writer (the fields must read back equal). The
# module's sources are compiled in, so that libFuzzer sees their coverage; the logic library
# gives what is generated at build time (the country file's text).
set(MOTA_FUZZ_ADIF_SOURCES ${CMAKE_SOURCE_DIR}/src/core/adif.cpp
  ${CMAKE_SOURCE_DIR}/src/core/adif_write.cpp ${CMAKE_SOURCE_DIR}/src/core/lotw_report.cpp
  ${CMAKE_SOURCE_DIR}/src/core/text.cpp ${CMAKE_SOURCE_DIR}/src/core/pool.cpp
  ${CMAKE_SOURCE_DIR}/src/core/memory.cpp ${CMAKE_SOURCE_DIR}/src/core/cty.cpp ${MOTA_CPUS_SOURCE})
mota_fuzz(fuzz_adif SOURCES fuzz_adif.cpp ${MOTA_FUZZ_ADIF_SOURCES} LIBS mota_core fmt::fmt PkgConfig::ICU)
mota_fuzz(fuzz_adif_roundtrip SOURCES fuzz_adif_roundtrip.cpp ${MOTA_FUZZ_ADIF_SOURCES} LIBS mota_core fmt::fmt PkgConfig::ICU)
foreach(t fuzz_adif fuzz_adif_roundtrip)
  target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endforeach()
