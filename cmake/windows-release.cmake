# The Windows program's resources and its release archive; included by the top CMakeLists.txt
# in the Windows build, after the program and its manuals are defined.

# The version, from project(), as Windows writes it: four numbers.
set(MOTA_VERSION_PARTS)
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND MOTA_VERSION_PARTS 0)
  else()
    list(APPEND MOTA_VERSION_PARTS ${PROJECT_VERSION_${part}})
  endif()
endforeach()
list(JOIN MOTA_VERSION_PARTS "," MOTA_RC_VERSION)
list(JOIN MOTA_VERSION_PARTS "." MOTA_VERSION_QUAD)

# The manifest with the project's version in its identity.
set(manifest_src ${CMAKE_SOURCE_DIR}/src/mota-lotw.exe.manifest)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest_src})
file(READ ${manifest_src} manifest)
string(REGEX REPLACE "(<assemblyIdentity[^>]* version=\")[0-9.]+\"" "\\1${MOTA_VERSION_QUAD}\"" manifest
  "${manifest}")
set(MOTA_RC_MANIFEST ${CMAKE_BINARY_DIR}/resources/mota-lotw.exe.manifest)
file(CONFIGURE OUTPUT ${MOTA_RC_MANIFEST} CONTENT "${manifest}" @ONLY)

# The icon, drawn by the program's painter (paint::icon) at the sizes Windows picks from. The
# tool that renders it runs on the build machine, so the build machine's compiler makes it.
find_program(MOTA_HOST_CXX NAMES c++ g++ REQUIRED)
set(icon_tool ${CMAKE_BINARY_DIR}/resources/make_icon)
set(icon_tool_sources ${CMAKE_SOURCE_DIR}/tools/make_icon.cpp ${CMAKE_SOURCE_DIR}/src/paint/mast.cpp
  ${IMGUI_DIR}/imgui.cpp ${IMGUI_DIR}/imgui_draw.cpp ${IMGUI_DIR}/imgui_tables.cpp ${IMGUI_DIR}/imgui_widgets.cpp)
add_custom_command(OUTPUT ${icon_tool}
  COMMAND ${MOTA_HOST_CXX} -std=c++17 -O1 -w -I${CMAKE_SOURCE_DIR}/src -I${IMGUI_DIR} ${icon_tool_sources} -lz
    -o ${icon_tool}
  DEPENDS ${icon_tool_sources} ${CMAKE_SOURCE_DIR}/src/paint/mast.hpp
  COMMENT "Building the icon renderer for the build machine" VERBATIM)
set(MOTA_RC_ICON ${CMAKE_BINARY_DIR}/resources/mota-lotw.ico)
add_custom_command(OUTPUT ${MOTA_RC_ICON} COMMAND ${icon_tool} ${MOTA_RC_ICON} DEPENDS ${icon_tool}
  COMMENT "Rendering the icon" VERBATIM)

# A window program (no console), with its manifest, icon and version information.
set(rc ${CMAKE_BINARY_DIR}/resources/mota-lotw.rc)
configure_file(${CMAKE_SOURCE_DIR}/src/mota-lotw.rc.in ${rc} @ONLY)
target_sources(mota-lotw PRIVATE ${rc} ${MOTA_RC_ICON})
set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${MOTA_RC_MANIFEST};${MOTA_RC_ICON}")
# No symbol table in the file users get: a fifth of its size.
target_link_options(mota-lotw PRIVATE -mwindows $<$<CONFIG:Release>:-s>)

# The release archive: the program, docs\ with the manuals, README.txt and the licences.
set(MOTA_RELEASE_ZIP ${CMAKE_BINARY_DIR}/MOTA-LOTW-${PROJECT_VERSION}-windows-x64.zip)
add_custom_command(OUTPUT ${MOTA_RELEASE_ZIP}
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/release-zip.sh ${MOTA_RELEASE_ZIP} ${PROJECT_VERSION} $<TARGET_FILE:mota-lotw>
    ${CMAKE_BINARY_DIR}/docs ${MOTA_WINDOWS_PREFIX} ${IMGUI_DIR}
  DEPENDS mota-lotw ${MOTA_DOCS_COPIES} ${CMAKE_SOURCE_DIR}/scripts/release-zip.sh
    ${CMAKE_SOURCE_DIR}/docs/windows-README.txt
  COMMENT "Packing ${MOTA_RELEASE_ZIP}" VERBATIM)
add_custom_target(release_zip ALL DEPENDS ${MOTA_RELEASE_ZIP})
