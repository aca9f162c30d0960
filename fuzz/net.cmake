# fuzz targets of this area: mota_fuzz(...) lines
