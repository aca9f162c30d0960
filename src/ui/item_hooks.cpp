/*
 * Fills the recorder behind a context's TestEngine pointer from Dear ImGui's item hooks. ItemAdd
 * stores an item's id and rectangle first; ItemInfo then completes that entry with label and
 * flags, and drops ids that were not added before.
 */
#include "ui/item_hooks.hpp"

void ItemRecorder::install(ImGuiContext* ctx, ItemRecorder* recorder) {
    // The context keeps the bare pointer, so the recorder must outlive it or be removed with
    // nullptr first.
    ctx->TestEngine = recorder;
    ctx->TestEngineHookItems = recorder != nullptr;
}

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) {
    auto* rec = static_cast<ItemRecorder*>(ctx->TestEngine);
    if (!rec || id == 0) return;
    // An id seen again before clear() keeps its index and label; just the rectangle is updated.
    auto [it, added] = rec->by_id.try_emplace(id, rec->items.size());
    if (added)
        rec->items.push_back(ItemRecord{id, bb, {}, 0});
    else
        rec->items[it->second].rect = bb;
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    auto* rec = static_cast<ItemRecorder*>(ctx->TestEngine);
    if (!rec) return;
    auto it = rec->by_id.find(id);
    if (it == rec->by_id.end()) return;
    rec->items[it->second].label = label ? label : "";
    rec->items[it->second].flags = flags;
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
