# tests of this area: mota_test(...) lines
