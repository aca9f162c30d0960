#pragma once
// Runs App::ui in a GUI context without a window: fonts built, display size set, and
// every frame's widgets recorded through the item hooks, so a test can find a widget by
// its label and click, double-click or type into it.
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/app.hpp"
#include "ui/item_hooks.hpp"

class UiDriver {
public:
    explicit UiDriver(ImVec2 display = ImVec2(1360, 840));
    ~UiDriver();
    UiDriver(const UiDriver&) = delete;
    UiDriver& operator=(const UiDriver&) = delete;

    /// Draws one frame of the application.
    void frame(App& app);
    void frames(App& app, int n);

    /// The widget whose label (or the visible part before "##") equals the text, in the last frame.
    const ItemRecord* find(std::string_view label) const;
    /// settle: one more frame after the release, as the window draws after input, so that what
    /// the click changed has been recomputed; without it the click's own frame is the last.
    bool click(App& app, std::string_view label, bool settle = true);
    bool double_click(App& app, std::string_view label);
    /// Presses the widget at `from` of its width (0 its left edge, 1 its right), moves the
    /// pointer to `to` in `steps` frames, one step each, and releases it there.
    bool drag(App& app, std::string_view label, float from, float to, int steps = 4);
    /// Clicks the field and types the text into it.
    bool type(App& app, std::string_view label, std::string_view text);
    /// Presses and releases a key (a letter as ImGuiKey_COUNT + the letter), optionally with Ctrl.
    void key(App& app, int key, bool ctrl = false);
    /// The key code of a letter for key().
    static int letter(char c) { return ImGuiKey_COUNT + c; }
    /// Every label seen in the last frame (for failure messages).
    std::string labels() const;

    ImGuiContext* context = nullptr;
    ItemRecorder items;

private:
    void press(App& app, ImVec2 at, bool down);
};
