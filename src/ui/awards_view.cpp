#include <imgui.h>

#include "app.hpp"

// The awards view arrives with the views.
void App::awards_view() {}
