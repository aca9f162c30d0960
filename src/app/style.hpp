#pragma once
// The program's look, installed once at start.
#include <imgui.h>

/// The toolkit's dark theme with the application's colours and spacing.
void setup_style(ImGuiStyle& style);
