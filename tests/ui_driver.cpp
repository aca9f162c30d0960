/*
 * Runs the application's GUI with no window and no renderer. Each frame empties the widget record
 * and calls the application between NewFrame and Render, while the installed hooks fill the record
 * again. The input helpers write mouse or key state into ImGuiIO and then draw a frame, because
 * widgets react to input only while they are being drawn. Searches look at the last drawn frame,
 * so at least one frame must come before a click, drag or type.
 */
#include "ui_driver.hpp"

#include "paint/fonts.hpp"

UiDriver::UiDriver(ImVec2 display) {
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    // Key codes as a shell numbers them: the named keys, then the letters in alphabetical order.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    // These override the identity mapping set by the loop: a shortcut that asks for ImGuiKey_A
    // must look at the slot that key() sets for letter('A').
    io.KeyMap[ImGuiKey_A] = letter('A');
    io.KeyMap[ImGuiKey_C] = letter('C');
    io.KeyMap[ImGuiKey_V] = letter('V');
    io.KeyMap[ImGuiKey_X] = letter('X');
    io.KeyMap[ImGuiKey_Y] = letter('Y');
    io.KeyMap[ImGuiKey_Z] = letter('Z');
    fonts::build(*io.Fonts);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels makes sure the atlas is built, which NewFrame requires; the pixels
    // themselves go unused, and the texture id 1 is only a non-null handle.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1)));
    ItemRecorder::install(context, &items);
}

UiDriver::~UiDriver() {
    // Must come before DestroyContext, since the hooks are removed through the context.
    ItemRecorder::install(context, nullptr);
    ImGui::DestroyContext(context);
}

void UiDriver::frame(App& app) {
    ImGui::SetCurrentContext(context);
    items.clear();
    ImGui::NewFrame();
    app.ui(app.shell);
    ImGui::Render();
}

void UiDriver::frames(App& app, int n) {
    for (int i = 0; i < n; ++i) frame(app);
}

// The first match in recording order wins, and "Save##3" is found as "Save##3" or as "Save". The
// pointer is good only until the next frame, which clears the record.
const ItemRecord* UiDriver::find(std::string_view label) const {
    for (const auto& item : items.items) {
        std::string_view l = item.label;
        if (l == label) return &item;
        const auto cut = l.find("##");
        if (cut != std::string_view::npos && l.substr(0, cut) == label) return &item;
    }
    return nullptr;
}

std::string UiDriver::labels() const {
    std::string out;
    for (const auto& item : items.items)
        if (!item.label.empty()) out += "[" + item.label + "] ";
    return out;
}

void UiDriver::press(App& app, ImVec2 at, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    io.MouseDown[0] = down;
    frame(app);
}

bool UiDriver::click(App& app, std::string_view label, bool settle) {
    const ItemRecord* item = find(label);
    if (!item) return false;
    // The centre is worked out before the first press, whose frame clears the record that item
    // points into.
    const ImVec2 at((item->rect.Min.x + item->rect.Max.x) * 0.5f, (item->rect.Min.y + item->rect.Max.y) * 0.5f);
    press(app, at, false);  // hover first, as a pointer would
    press(app, at, true);
    press(app, at, false);
    if (settle) frame(app);
    return true;
}

bool UiDriver::double_click(App& app, std::string_view label) {
    const ItemRecord* item = find(label);
    if (!item) return false;
    const ImVec2 at((item->rect.Min.x + item->rect.Max.x) * 0.5f, (item->rect.Min.y + item->rect.Max.y) * 0.5f);
    // The two presses are two frames apart, about 33 ms at 1/60 s a frame, well within ImGui's
    // default double-click time.
    press(app, at, false);
    press(app, at, true);
    press(app, at, false);
    press(app, at, true);
    press(app, at, false);
    frame(app);
    return true;
}

bool UiDriver::drag(App& app, std::string_view label, float from, float to, int steps) {
    const ItemRecord* item = find(label);
    if (!item) return false;
    const ImRect r = item->rect;  // the record is the last frame's, which the presses replace
    auto at = [&](float f) { return ImVec2(r.Min.x + (r.Max.x - r.Min.x) * f, (r.Min.y + r.Max.y) * 0.5f); };
    press(app, at(from), false);
    press(app, at(from), true);
    // With from 0, to 1 and 4 steps the held pointer visits 0.25, 0.5, 0.75 and 1.
    for (int s = 1; s <= steps; ++s) press(app, at(from + (to - from) * static_cast<float>(s) / steps), true);
    press(app, at(to), false);
    return true;
}

void UiDriver::key(App& app, int key, bool ctrl) {
    ImGuiIO& io = ImGui::GetIO();
    // A named key goes through KeyMap; a code from letter() is already the slot.
    const int index = key < ImGuiKey_COUNT ? io.KeyMap[key] : key;
    io.KeyCtrl = ctrl;
    io.KeysDown[index] = true;
    frame(app);
    io.KeysDown[index] = false;
    io.KeyCtrl = false;
    frame(app);
    frame(app);
}

bool UiDriver::type(App& app, std::string_view label, std::string_view text) {
    if (!click(app, label)) return false;
    // The click has made the field active, so the queued characters reach it in the next frame.
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    frame(app);
    frame(app);
    return true;
}
