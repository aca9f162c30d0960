# The Windows build's libraries: static, cross-built by scripts/build-windows.sh into
# MOTA_WINDOWS_PREFIX. They get the names the Linux build's packages give them, so that the
# targets link the same way on both systems.
if(NOT MOTA_WINDOWS_PREFIX OR NOT EXISTS ${MOTA_WINDOWS_PREFIX}/lib/libSDL2.a)
  message(FATAL_ERROR "the Windows libraries are missing: run scripts/build-windows.sh")
endif()
set(P ${MOTA_WINDOWS_PREFIX})

function(mota_windows_lib name)
  cmake_parse_arguments(L "" "" "FILES;LIBS;DEFINES;INCLUDES" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  list(TRANSFORM L_FILES PREPEND ${P}/lib/)
  target_link_libraries(${name} INTERFACE ${L_FILES} ${L_LIBS})
  target_include_directories(${name} SYSTEM INTERFACE ${P}/include ${L_INCLUDES})
  target_compile_definitions(${name} INTERFACE ${L_DEFINES})
endfunction()

mota_windows_lib(PkgConfig::ICU FILES libicuuc.a LIBS advapi32 DEFINES U_STATIC_IMPLEMENTATION)
mota_windows_lib(PkgConfig::CURL FILES libcurl.a libz.a LIBS ws2_32 crypt32 bcrypt advapi32 DEFINES CURL_STATICLIB)
mota_windows_lib(PkgConfig::SDL2 FILES libSDL2.a INCLUDES ${P}/include/SDL2
  LIBS user32 gdi32 winmm imm32 ole32 oleaut32 version uuid advapi32 setupapi shell32)
mota_windows_lib(PkgConfig::FREETYPE FILES libfreetype.a libz.a INCLUDES ${P}/include/freetype2)
mota_windows_lib(PkgConfig::WEBP FILES libwebpdemux.a libwebp.a)
mota_windows_lib(PkgConfig::PNG FILES libpng16.a libz.a)
mota_windows_lib(PkgConfig::JPEG FILES libjpeg.a)
mota_windows_lib(PkgConfig::SDL2_IMAGE FILES libSDL2_image.a libpng16.a libjpeg.a libwebpdemux.a libwebp.a libz.a
  LIBS PkgConfig::SDL2)
mota_windows_lib(GIF::GIF FILES libgif.a)
mota_windows_lib(OpenGL::GL LIBS opengl32)
# Header-only: the Debian package's headers, copied into the prefix, serve every system.
mota_windows_lib(nlohmann_json::nlohmann_json)
find_package(fmt REQUIRED PATHS ${P} NO_DEFAULT_PATH)
find_package(GTest REQUIRED PATHS ${P} NO_DEFAULT_PATH)
find_package(Threads REQUIRED)

# One file, nothing to install beside it: the C and C++ runtimes and winpthreads go in too.
add_link_options(-static -static-libgcc -static-libstdc++)
