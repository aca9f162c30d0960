// The sample card painted at every width from 200 to 1400 in a real window, a page of cards a
// picture, and how well its thinnest marks come out: for each width, the contrast of the
// footer's em dash, of the minus of the reports and of the frequency's decimal point against
// the card behind them, as "width dash minus point" lines (0 to 255).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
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

// Small steps: whether a one-texel mark lands on a pixel centre depends on the width.
constexpr float kFirst = 200, kLast = 1400, kStep = 4;
constexpr float kWindowWidth = 1440, kWindowHeight = 960, kGap = 10;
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

// Cards laid out in rows, as many pages of the window as it takes, each captured in turn.
class Strip final : public platform::Application {
public:
    Strip() {
        float x = kGap, y = kGap, row = 0;
        pages_.emplace_back();
        for (float w = kFirst; w <= kLast; w += kStep) {
            const float h = w * 9 / 14;
            if (x + w + kGap > kWindowWidth) x = kGap, y += row + kGap, row = 0;
            if (y + h + kGap > kWindowHeight) x = kGap, y = kGap, row = 0, pages_.emplace_back();
            pages_.back().push_back(Rect{x, y, x + w, y + h});
            x += w + kGap;
            row = std::max(row, h);
        }
    }

    void ui(platform::Shell& shell) override {
        if (page_ == pages_.size()) return;  // all captured, closing
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("###strip", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        std::vector<Measured> boxes;
        for (const Rect& r : pages_[page_]) {
            card::paint(draw, r, sample(), card::Theme::Notte, card::CardKind::Sample, std::nullopt, "", std::nullopt);
            boxes.push_back(measured(draw, r));
        }
        ImGui::End();
        // The first page once the window has settled; each next one in the frame that paints it.
        if (++frames_ == (page_ == 0 ? 5 : 1)) {
            shell.request_screenshot([this, &shell, boxes](std::shared_ptr<Image> image) {
                const float ppp = shell.pixels_per_point();
                if (const char* keep = std::getenv("CARD_PIXELS_PNG"))
                    (void)save_png(*image, std::string(keep) + "." + std::to_string(page_) + ".png");
                for (const Measured& m : boxes)
                    std::printf("%.0f %d %d %d\n", m.width, contrast(*image, m.dash, 7 * m.unit, ppp),
                                contrast(*image, m.minus, 7 * m.unit, ppp), contrast(*image, m.point, 7 * m.unit, ppp));
                std::fflush(stdout);
                frames_ = 0;
                if (++page_ == pages_.size()) shell.request_close();
            });
        }
        shell.request_repaint(0);
    }
    void on_exit() override {}

private:
    struct Measured {
        float width;
        Box dash, minus, point;
        float unit;
    };

    static Measured measured(ImDrawList* draw, const Rect& r) {
        const float w = r.max_x - r.min_x, u = w / 700;
        // The footer, left-centred at 30 units in and 42 up from the bottom.
        ImFont* sans = paint::face(draw, fonts::Family::Sans, 12.5f * u, kFooterHead);
        const float head = paint::text_size(sans, 12.5f * u, kFooterHead).x;
        const float dash = paint::text_size(sans, 12.5f * u, "—").x;
        const float fy = r.max_y - 42 * u;
        const Box footer{r.min_x + 30 * u + head, fy - 3 * u, r.min_x + 30 * u + head + dash, fy + 3 * u};
        // The details, centred in the panel's columns 48 units below its top: the reports in the
        // last, the frequency in the fourth.
        const card::Layout l = card::layout(r);
        const auto cols = card::detail_columns(l.details.min_x, l.details.max_x);
        const float size = 17 * u, my = l.details.min_y + 48 * u;
        ImFont* mono = paint::face(draw, fonts::Family::Mono, size, "-08 / -12");
        const float rst = paint::text_size(mono, size, "-08 / -12").x;
        const float minus = paint::text_size(mono, size, "-").x;
        const float rx = (cols[5] + cols[6]) / 2 - rst / 2;
        const float freq = paint::text_size(mono, size, "14.074").x;
        const float fx = (cols[3] + cols[4]) / 2 - freq / 2 + paint::text_size(mono, size, "14").x;
        const float point = paint::text_size(mono, size, ".").x;
        // The point sits on the baseline, below the middle of the line.
        return {w, footer, Box{rx, my - 3 * u, rx + minus, my + 3 * u}, Box{fx, my, fx + point, my + 7 * u}, u};
    }

    std::vector<std::vector<Rect>> pages_;
    std::size_t page_ = 0;
    int frames_ = 0;
};

}  // namespace

int main() {
    platform::WindowOptions w;
    w.width = w.min_width = kWindowWidth;
    w.height = w.min_height = kWindowHeight;
    w.save_geometry = false;
    w.fit_screen = false;
    w.activate = false;
    w.fonts = [](ImFontAtlas& atlas, float scale) { fonts::build(atlas, scale); };
    const auto r = platform::run_window(w, [](platform::Shell&) { return std::make_unique<Strip>(); });
    if (!r) {
        std::fprintf(stderr, "Error: %s\n", r.error().c_str());
        return 1;
    }
    return 0;
}
