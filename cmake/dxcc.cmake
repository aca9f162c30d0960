# The DXCC entity list is compiled into mota_core from src/core/dxcc_entities.txt.
include(${CMAKE_CURRENT_LIST_DIR}/embed_text.cmake)
mota_embed_text(mota_core ${CMAKE_SOURCE_DIR}/src/core/dxcc_entities.txt dxcc_list::detail entities_text)
