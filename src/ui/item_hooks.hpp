#pragma once
// Records each frame's widgets (label and rectangle) through the toolkit's item hooks,
// so a test can find a widget by its label. Inactive unless a recorder is installed.
#include <string>
#include <unordered_map>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

struct ItemRecord {
    ImGuiID id = 0;
    ImRect rect;
    std::string label;
    ImGuiItemStatusFlags flags = 0;
};

struct ItemRecorder {
    std::vector<ItemRecord> items;
    std::unordered_map<ImGuiID, std::size_t> by_id;

    void clear() {
        items.clear();
        by_id.clear();
    }
    /// Installs the recorder on a context (nullptr removes it).
    static void install(ImGuiContext* ctx, ItemRecorder* recorder);
};
