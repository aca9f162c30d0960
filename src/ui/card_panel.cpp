#include <imgui.h>

#include "app.hpp"

// The card panel arrives with the painters.
void App::card_panel(bool) {}
