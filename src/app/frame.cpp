// The frame: message draining, redraw scheduling and the panel layout.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "core/lang.hpp"
#include "paint/fonts.hpp"
#include "paint/banner.hpp"
#include "ui/palette.hpp"
#include "ui/widgets.hpp"

namespace {

// Often enough that the dialog answers typing and scrolling without a visible lag.
constexpr int kDialogFrameMs = 30;

// In a window narrower than this the card panel starts folded: beside the side panel and the
// card the table would show little more than its status and callsign.
constexpr float kFoldCardBelow = 1000;

constexpr ImGuiWindowFlags kFixed = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus;

// One panel of the frame: a borderless window with its own fill and inner margins.
struct Panel {
    Panel(const char* id, ImVec2 margins, ImU32 fill, ImGuiWindowFlags flags) {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margins);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
        // Panels resize from their edges; the corner grips would only clutter the frame.
        ImGui::PushStyleColor(ImGuiCol_ResizeGrip, 0u);
        ImGui::PushStyleColor(ImGuiCol_ResizeGripHovered, 0u);
        ImGui::PushStyleColor(ImGuiCol_ResizeGripActive, 0u);
        ImGui::Begin(id, nullptr, kFixed | flags);
    }
    ~Panel() {
        ImGui::End();
        ImGui::PopStyleColor(4);
        ImGui::PopStyleVar(2);
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;
};

}  // namespace

void App::ui(platform::Shell&) {
    ++frame_count;
    // The frame that still showed a released texture has been drawn by now.
    retired_textures.clear();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Wherever the pointer happens to be, a rendering run shows no hover and no tooltip.
    if (rendering_run) ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);

    if (banner_mode) {
        // The banner frame: nothing but the banner, and the channel stays unread.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(display);
        // No window border over the banner's edge pixels.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        {
            Panel panel("###banner", ImVec2(0, 0), palette::banner_fill,
                        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar);
            const ImVec2 p = ImGui::GetCursorScreenPos();
            const ImVec2 avail = ImGui::GetContentRegionAvail();
            float w = std::min(avail.x, 3.0f * avail.y);
            if (!std::isfinite(w)) w = avail.x;
            capture_rect = Rect{p.x, p.y, p.x + w, p.y + w / 3.0f};
            banner::paint(ImGui::GetWindowDrawList(), capture_rect, settings.my_call);
        }
        ImGui::PopStyleVar();
        handle_capture();
        return;
    }

    drain_messages();
    // A dialog's answer is applied before the views draw, so they show its outcome at once.
    dialogs->poll();
    // What the messages, the dialog or the views of the last frame changed, recomputed once.
    recompute();
    const bool waiting_photo = std::any_of(photos.begin(), photos.end(), [](const auto& kv) {
        return std::holds_alternative<PhotoState::Loading>(kv.second.value);
    });
    if (downloading || waiting_photo || activity_busy || background_loading || refreshing()) shell.request_repaint(100);
    // A dialog that gets its events from poll() needs frames to keep coming while it is up;
    // one on its own thread wakes the loop when answered, and the window meanwhile waits.
    if (dialogs->needs_polling()) shell.request_repaint(kDialogFrameMs);

    // 1. Top bar, as high as its content.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSizeConstraints(ImVec2(display.x, 20), ImVec2(display.x, display.y));
    float top_h = 0;
    {
        Panel panel("###top", ImVec2(14, 10), palette::bar_fill,
                    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                        ImGuiWindowFlags_NoSavedSettings);
        top_bar();
        top_h = ImGui::GetWindowHeight();
    }

    // 2. Status line at the bottom.
    const float bottom_h = ImGui::GetTextLineHeight() + 2 * 5 + 2;
    ImGui::SetNextWindowPos(ImVec2(0, display.y - bottom_h));
    ImGui::SetNextWindowSize(ImVec2(display.x, bottom_h));
    {
        Panel panel("###status", ImVec2(14, 5), palette::bar_fill,
                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings);
        status_line();
    }

    const float mid_y = top_h;
    const float mid_h = std::max(0.0f, display.y - top_h - bottom_h);

    // 3. Side panel, resizable by the user. At first as wide as its widest line, within 285 to 360
    // points; after that the width the user left it at (kept in the window file).
    constexpr float kSideMargin = 12;
    float left_w = 285;
    if (!ImGui::FindWindowByName("###side"))
        left_w = std::clamp(std::ceil(side_panel_content_width()) + 2 * kSideMargin + ImGui::GetStyle().ScrollbarSize,
                            285.0f, 360.0f);
    ImGui::SetNextWindowPos(ImVec2(0, mid_y));
    ImGui::SetNextWindowSize(ImVec2(left_w, mid_h), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(96, mid_h), ImVec2(std::max(96.0f, display.x * 0.5f), mid_h));
    {
        Panel panel("###side", ImVec2(kSideMargin, kSideMargin), palette::side_fill, 0);
        left_panel();
        left_w = ImGui::GetWindowWidth();
    }

    if (card_zoom) {
        // 4a. The card fills the central area.
        ImGui::SetNextWindowPos(ImVec2(left_w, mid_y));
        ImGui::SetNextWindowSize(ImVec2(std::max(0.0f, display.x - left_w), mid_h));
        Panel panel("###zoom", ImVec2(16, 16), palette::central_fill, ImGuiWindowFlags_NoResize);
        card_panel(true);
    } else if (card_folded.value_or(display.x < kFoldCardBelow)) {
        // 4b. The card panel folded to a strip with the button that opens it.
        const std::string unfold = "◀###card-unfold";
        const float strip_w = button_width(unfold) + 2 * 8;
        ImGui::SetNextWindowPos(ImVec2(display.x - strip_w, mid_y));
        ImGui::SetNextWindowSize(ImVec2(strip_w, mid_h));
        {
            Panel panel("###card-strip", ImVec2(8, 12), palette::side_fill,
                        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings);
            if (ImGui::Button(unfold.c_str())) card_folded = false;
            tooltip("Mostra la cartolina QSL", "Show the QSL card");
        }
        ImGui::SetNextWindowPos(ImVec2(left_w, mid_y));
        ImGui::SetNextWindowSize(ImVec2(std::max(0.0f, display.x - left_w - strip_w), mid_h));
        Panel panel("###central", ImVec2(12, 12), palette::central_fill, ImGuiWindowFlags_NoResize);
        central_view();
    } else {
        // 4c. Card panel on the right, resizable from its left edge.
        // The table keeps room for its status and callsign columns (and its margins) where it can.
        // At first the card is 500 points wide where the table still gets 480 beside it (status,
        // callsign, date and time in view), narrower in a narrow window, down to 300.
        constexpr float kCentralLeast = 250, kCardLeast = 300, kCardFirst = 500, kTableFirst = 480;
        const float max_right = std::max(kCardLeast, display.x - left_w - kCentralLeast);
        const float first_w = std::clamp(display.x - left_w - kTableFirst, kCardLeast, kCardFirst);
        ImGui::SetNextWindowSizeConstraints(ImVec2(kCardLeast, mid_h), ImVec2(max_right, mid_h));
        ImGui::SetNextWindowSize(ImVec2(first_w, mid_h), ImGuiCond_FirstUseEver);
        float right_w = first_w;
        if (ImGuiWindow* w = ImGui::FindWindowByName("###card")) right_w = std::clamp(w->Size.x, kCardLeast, max_right);
        ImGui::SetNextWindowPos(ImVec2(display.x - right_w, mid_y));
        {
            Panel panel("###card", ImVec2(12, 12), palette::side_fill, 0);
            card_panel(false);
            right_w = ImGui::GetWindowWidth();
        }
        // 5c. The central view takes the rest.
        ImGui::SetNextWindowPos(ImVec2(left_w, mid_y));
        ImGui::SetNextWindowSize(ImVec2(std::max(0.0f, display.x - left_w - right_w), mid_h));
        Panel panel("###central", ImVec2(12, 12), palette::central_fill, ImGuiWindowFlags_NoResize);
        central_view();
    }

    handle_capture();
    // A message set after the status line was drawn (a capture saved, a dialog's answer) is
    // shown by the next frame, which nothing else would ask for.
    if (status_drawn != status_text || status_drawn_error != status_is_error) shell.request_repaint(0);
}

void App::status_line() {
    status_drawn = status_text;
    status_drawn_error = status_is_error;
    if (!status_text)
        text_in(lang::t("Pronto. La foto su QRZ viene scaricata solo quando la chiedi.",
                        "Ready. The QRZ photo is downloaded only when you ask for it."),
                palette::hint);
    else
        text_in(*status_text, status_is_error ? palette::error : palette::info);
}

void App::central_view() {
    ImGui::PushFont(fonts::get(fonts::Family::Sans, 15));
    if (fitted_selectable(id_label("📋 Confronto QSO", "📋 QSO comparison", "view-table"), !show_awards))
        show_awards = false;
    const std::string awards_label = id_label("🏆 Situazione award", "🏆 Award status", "view-awards");
    flow(ImGui::CalcTextSize(awards_label.c_str(), nullptr, true).x);
    if (fitted_selectable(awards_label, show_awards)) show_awards = true;
    ImGui::PopFont();
    ImGui::Separator();

    if (show_awards) {
        if (!awards.dxcc.entries.empty()) {
            ImGui::BeginChild("###awards-scroll");
            awards_view();
            ImGui::EndChild();
        } else {
            ImGui::Dummy(ImVec2(0, 20));
            text_in(lang::t("Apri il log di stazione (o scarica da LoTW) per vedere la situazione award.",
                            "Open the station log (or download from LoTW) to see the award status."),
                    palette::summary);
        }
        return;
    }
    // The contacts view: its toolbar, then the table or, with nothing to compare, the welcome screen.
    table();
}
