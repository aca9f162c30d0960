# AD1C's country file (cty.csv, MIT licence), as Debian's hamradio-files package installs it,
# is compiled into mota_core: the program resolves callsigns with no file at run time.
include(${CMAKE_CURRENT_LIST_DIR}/embed_text.cmake)
set(MOTA_CTY_FILE /usr/share/hamradio-files/cty.csv CACHE FILEPATH "AD1C's country file (cty.csv)")
if(NOT EXISTS ${MOTA_CTY_FILE})
  message(FATAL_ERROR "${MOTA_CTY_FILE} missing: install Debian's hamradio-files package (scripts/setup.sh does)")
endif()
mota_embed_text(mota_core ${MOTA_CTY_FILE} cty::detail country_file)
