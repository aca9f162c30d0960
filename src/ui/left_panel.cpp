#include <imgui.h>

#include "app.hpp"

// The side panel's sections arrive with the views; the panel is drawn empty until then.
void App::left_panel() {}
