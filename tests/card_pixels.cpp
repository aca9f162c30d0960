// The sample card painted at small widths in a real window, and how well its thinnest marks
// come out: for each width, the contrast of the footer's em dash and of the minus of the
// reports against the card behind them, as "width dash minus" lines (0 to 255).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/capture.hpp"
#include "paint/fonts.hpp"
#include "core/card.hpp"
#include "paint/card.hpp"
#include "paint/pen.hpp"
#include "platform/window_shell.hpp"

namespace {

constexpr float kWidths[] = {300, 400, 476};
constexpr std::string_view kFooterHead = "Anteprima di esempio ";  // what comes before the em dash

card::CardData sample() {
    card::CardData d;
    d.my_call = "IK1ABC";
    d.call = "EA8XYZ";
    d.country = "CANARY ISLANDS";
    d.grid = "IL18";
    d.date = "12/10/2024";
    d.time = "09:30";
    d.band = "20m";
    d.freq = "14.074";
    d.mode = "FT8";
    d.rst_sent = "-08";
    d.rst_rcvd = "-12";
    d.confirmed_on = "20/10/2024";
    return d;
}

struct Box {
    float x0, y0, x1, y1;
};

// The largest difference from the card behind (the same box a little higher) inside a box.
int contrast(const Image& img, const Box& b, float lift, float ppp) {
    auto px = [&](int x, int y) {
        x = std::clamp(x, 0, img.width - 1);
        y = std::clamp(y, 0, img.height - 1);
        const auto* p = img.rgba.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    int best = 0;
    for (int y = static_cast<int>(b.y0 * ppp); y <= static_cast<int>(b.y1 * ppp); ++y) {
        for (int x = static_cast<int>(b.x0 * ppp); x <= static_cast<int>(b.x1 * ppp); ++x) {
            const auto a = px(x, y), c = px(x, y - static_cast<int>(lift * ppp));
            int d = 0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(a[k] - c[k]));
            best = std::max(best, d);
        }
    }
    return best;
}

class Strip final : public platform::Application {
public:
    void ui(platform::Shell& shell) override {
        ++frames_;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("###strip", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        float y = 10;
        boxes_.clear();
        for (const float w : kWidths) {
            const Rect r{10, y, 10 + w, y + w * 9 / 14};
            card::paint(draw, r, sample(), card::Theme::Notte, card::CardKind::Sample, std::nullopt, "", std::nullopt);
            const float u = w / 700;
            // The footer, left-centred at 30 units in and 42 up from the bottom.
            ImFont* sans = paint::face(draw, fonts::Family::Sans, 12.5f * u, kFooterHead);
            const float head = paint::text_size(sans, 12.5f * u, kFooterHead).x;
            const float dash = paint::text_size(sans, 12.5f * u, "—").x;
            const float fy = r.max_y - 42 * u;
            const Box footer{r.min_x + 30 * u + head, fy - 3 * u, r.min_x + 30 * u + head + dash, fy + 3 * u};
            // The reports, centred in the details panel's last column 48 units below its top.
            const card::Layout l = card::layout(r);
            const auto cols = card::detail_columns(l.details.min_x, l.details.max_x);
            ImFont* mono = paint::face(draw, fonts::Family::Mono, 17 * u, "-08 / -12");
            const float text = paint::text_size(mono, 17 * u, "-08 / -12").x;
            const float minus = paint::text_size(mono, 17 * u, "-").x;
            const float cx = (cols[5] + cols[6]) / 2, my = l.details.min_y + 48 * u;
            const Box rst{cx - text / 2, my - 3 * u, cx - text / 2 + minus, my + 3 * u};
            boxes_.push_back({w, footer, rst, u});
            y += w * 9 / 14 + 10;
        }
        ImGui::End();
        if (frames_ == 5) {
            shell.request_screenshot([this, &shell](std::shared_ptr<Image> image) {
                const float ppp = shell.pixels_per_point();
                if (const char* keep = std::getenv("CARD_PIXELS_PNG")) (void)save_png(*image, keep);
                for (const Measured& m : boxes_)
                    std::printf("%.0f %d %d\n", m.width, contrast(*image, m.dash, 7 * m.unit, ppp),
                                contrast(*image, m.minus, 7 * m.unit, ppp));
                std::fflush(stdout);
                shell.request_close();
            });
        }
        shell.request_repaint(0);
    }
    void on_exit() override {}

private:
    struct Measured {
        float width;
        Box dash, minus;
        float unit;
    };
    std::vector<Measured> boxes_;
    int frames_ = 0;
};

}  // namespace

int main() {
    platform::WindowOptions w;
    w.width = 520;
    w.height = 820;
    w.min_width = 520;
    w.min_height = 820;
    w.save_geometry = false;
    w.fit_screen = false;
    w.activate = false;
    const auto r = platform::run_window(w, [](platform::Shell&) { return std::make_unique<Strip>(); });
    if (!r) {
        std::fprintf(stderr, "Error: %s\n", r.error().c_str());
        return 1;
    }
    return 0;
}
