# The QSL card: its painter and geometry, the banner's, and the card panel.
mota_test(card_test SOURCES card_paint_test.cpp LIBS mota_test_support)
