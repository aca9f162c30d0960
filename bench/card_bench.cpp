// One QSL card painted into a draw list, as every frame does: the large form of a
// 1200 x 700 central area (871 points wide), with and without pictures. The counters give
// the heap allocations made per card (the draw list's buffers are reused between frames,
// as the toolkit's are).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <imgui.h>
#include <imgui_internal.h>

#include "alloc_counter.hpp"
#include "paint/fonts.hpp"
#include "paint/banner.hpp"
#include "paint/card.hpp"

namespace {

// Measures the time and heap allocations of painting one card or banner, with nothing rendered to
// a screen. The toolkit's allocator is routed through the shared allocation counter, so its
// requests add to that count. Each benchmark hands a paint callback to the common loop, which sets
// up a toolkit context, clears one draw list per iteration and reads the counter just before and
// after the callback.
void* counted_alloc(std::size_t n, void*) {
    alloc_counter::add();
    return std::malloc(n);
}
void counted_free(void* p, void*) { std::free(p); }

struct Gui {
    Gui() {
        // Must come before the context is created, so that whatever the context allocates is later
        // released by the matching free.
        ImGui::SetAllocatorFunctions(counted_alloc, counted_free);
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1600, 1000);
        fonts::build(*io.Fonts);
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        // Nothing is rendered, so the ID only has to be non-null and differ from the picture IDs 2
        // and 3.
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(std::uintptr_t{1}));
        ImGui::NewFrame();  // fills the draw lists' shared data
    }
    ~Gui() {
        ImGui::EndFrame();
        ImGui::DestroyContext();
    }
};

card::CardData data() {
    card::CardData d;
    d.my_call = "IU1KQ";
    d.my_name = "Marco";
    d.my_qth = "Torino";
    d.my_grid = "JN35";
    d.call = "JA1QRT";
    d.country = "JAPAN";
    d.grid = "PM95";
    d.date = "05/10/2024";
    d.time = "07:12";
    d.band = "20m";
    d.freq = "14.074";
    d.mode = "FT8";
    d.rst_sent = "-08";
    d.rst_rcvd = "-12";
    d.confirmed_on = "07/10/2024";
    return d;
}

template <class Paint>
void run(benchmark::State& state, Paint paint) {
    Gui gui;
    // Declared after gui and so destroyed first, while the shared data it points to still exists.
    ImDrawList list(ImGui::GetDrawListSharedData());
    long allocs = 0, cards = 0;
    for (auto _ : state) {
        // Empties the list but keeps its buffers' capacity. The texture and clip stacks are
        // emptied too, so both are pushed again before the counter is read.
        list._ResetForNewFrame();
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        list.PushClipRectFullScreen();
        const long before = alloc_counter::count();
        paint(&list);
        // The first card also grows the empty buffers, and that is averaged in: 12 extra
        // allocations over 1,000 cards add 0.012 per card.
        allocs += alloc_counter::count() - before;
        ++cards;
        benchmark::DoNotOptimize(list.VtxBuffer.Data);
    }
    state.counters["allocs/card"] = cards ? static_cast<double>(allocs) / cards : 0;
    // The list is cleared for every card, so this is the size of the last one, not a sum.
    state.counters["vertices"] = list.VtxBuffer.Size;
}

// Corners, not sizes: 871.1 wide and 560 high, a ratio of 14:9.
const Rect kLarge{16, 60, 16 + 871.1f, 60 + 560};
const card::Picture kPhoto{reinterpret_cast<ImTextureID>(std::uintptr_t{2}), 640, 480};
const card::Picture kBackground{reinterpret_cast<ImTextureID>(std::uintptr_t{3}), 1600, 1000};

void card_large(benchmark::State& state) {
    // Built once outside the loop, so its strings do not count as allocations of the card.
    const card::CardData d = data();
    run(state, [&](ImDrawList* l) {
        card::paint(l, kLarge, d, card::Theme::Notte, card::CardKind::Confirmed, std::nullopt,
                    "Foto da QRZ su richiesta", std::nullopt);
    });
}
BENCHMARK(card_large);

void card_large_pictures(benchmark::State& state) {
    const card::CardData d = data();
    run(state, [&](ImDrawList* l) {
        card::paint(l, kLarge, d, card::Theme::Carta, card::CardKind::Confirmed, kPhoto, "", kBackground);
    });
}
BENCHMARK(card_large_pictures);

void card_side_panel(benchmark::State& state) {
    const card::CardData d = data();
    // Same 14:9 shape: 476 * 9 / 14 = 306 high, so the bottom edge is at 366.
    const Rect side{900, 60, 900 + 476, 60 + 476 * 9.0f / 14};
    run(state, [&](ImDrawList* l) {
        card::paint(l, side, d, card::Theme::Tramonto, card::CardKind::Pending, std::nullopt,
                    "Foto da QRZ su richiesta", std::nullopt);
    });
}
BENCHMARK(card_side_panel);

void banner_full(benchmark::State& state) {
    // Here allocs/card means allocations per banner.
    run(state, [&](ImDrawList* l) { banner::paint(l, Rect{0, 0, 1500, 500}, "IU1KQ"); });
}
BENCHMARK(banner_full);

}  // namespace

BENCHMARK_MAIN();
