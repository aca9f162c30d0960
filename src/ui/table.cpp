#include <imgui.h>

#include "app.hpp"

// The contact table arrives with the views; until then the rows are only counted.
void App::table() { ImGui::Text("%zu", visible.size()); }
