# The QRZ page helpers need no network library: the file is compiled in directly.
mota_fuzz(fuzz_net_html SOURCES fuzz_net_html.cpp ${CMAKE_SOURCE_DIR}/src/net/html.cpp LIBS mota_core)

# The picture decoder, when its codec libraries and the GUI toolkit's headers are present.
pkg_check_modules(FUZZ_SDL2_IMAGE IMPORTED_TARGET SDL2_image)
pkg_check_modules(FUZZ_CODECS IMPORTED_TARGET libpng libjpeg libwebp)
find_package(GIF)
set(MOTA_FUZZ_IMGUI ${CMAKE_SOURCE_DIR}/.cache/imgui/src)
if(FUZZ_SDL2_IMAGE_FOUND AND FUZZ_CODECS_FOUND AND GIF_FOUND AND EXISTS ${MOTA_FUZZ_IMGUI}/imgui.h)
  mota_fuzz(fuzz_net_image SOURCES fuzz_net_image.cpp ${CMAKE_SOURCE_DIR}/src/platform/image_io.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/files.cpp ${CMAKE_SOURCE_DIR}/src/platform/process.cpp
    LIBS mota_core PkgConfig::FUZZ_CODECS PkgConfig::FUZZ_SDL2_IMAGE GIF::GIF)
  target_include_directories(fuzz_net_image SYSTEM PRIVATE ${MOTA_FUZZ_IMGUI})
endif()
