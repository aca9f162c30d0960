# Fonts and style: the atlas is built without a window, from the sources alone, so these tests
# do not wait for the rest of the application to link.
mota_test(fonts_test
  SOURCES fonts_glyphs.cpp fonts_style.cpp
    ${CMAKE_SOURCE_DIR}/src/paint/fonts.cpp ${CMAKE_SOURCE_DIR}/src/paint/fonts_embed.cpp
    ${CMAKE_SOURCE_DIR}/src/app/style.cpp
  LIBS imgui fmt::fmt)
# Source properties are per directory: take the font paths (also used by the tests, which compare
# the embedded bytes with the files) and the rebuild dependencies from the top one.
get_source_file_property(MOTA_FONT_DEFINITIONS ${CMAKE_SOURCE_DIR}/src/paint/fonts_embed.cpp
  DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_DEFINITIONS)
get_source_file_property(MOTA_FONT_FILES ${CMAKE_SOURCE_DIR}/src/paint/fonts_embed.cpp
  DIRECTORY ${CMAKE_SOURCE_DIR} OBJECT_DEPENDS)
target_compile_definitions(fonts_test PRIVATE ${MOTA_FONT_DEFINITIONS})
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/paint/fonts_embed.cpp PROPERTIES OBJECT_DEPENDS "${MOTA_FONT_FILES}")
