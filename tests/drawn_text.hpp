#pragma once
// What the last frame drew, for view tests that look at the texts themselves.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/text.hpp"

// What the last frame drew, read back from its glyphs: each glyph quad's texture corner names
// its character. Lines are glyphs at the same height, left to right; spaces draw nothing, so
// texts are compared without them.
struct Drawn {
    struct Glyph {
        ImWchar c;
        ImVec2 pos;
        ImU32 colour;
        float right;  // the quad's right edge: how far the glyph's ink reaches
    };
    std::vector<Glyph> glyphs;

    Drawn() {
        // Keyed by the texels of each glyph's ink. A quad reaches half a texel past the ink on
        // every side; one clipped within that empty border still draws the whole glyph.
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        const float tw = static_cast<float>(atlas.TexWidth), th = static_cast<float>(atlas.TexHeight);
        using Ink = std::array<long, 4>;
        auto ink = [&](ImVec2 uv0, ImVec2 uv1) {
            return Ink{std::lround(uv0.x * tw + 0.25f), std::lround(uv0.y * th + 0.25f),
                       std::lround(uv1.x * tw - 0.25f), std::lround(uv1.y * th - 0.25f)};
        };
        std::map<Ink, const ImFontGlyph*> by_ink;
        for (const ImFont* font : atlas.Fonts)
            for (const ImFontGlyph& g : font->Glyphs)
                if (g.Visible) by_ink[ink(ImVec2(g.U0, g.V0), ImVec2(g.U1, g.V1))] = &g;
        const ImDrawData* d = ImGui::GetDrawData();
        for (int l = 0; l < d->CmdListsCount; ++l) {
            const auto& v = d->CmdLists[l]->VtxBuffer;
            for (int i = 0; i + 2 < v.Size; ++i) {
                if (v[i + 1].uv.x <= v[i].uv.x || v[i + 2].uv.y <= v[i].uv.y) continue;
                const auto it = by_ink.find(ink(v[i].uv, v[i + 2].uv));
                if (it == by_ink.end()) continue;
                // Back from the quad's corner to the line's origin, at the size it was drawn
                // (a glyph unit is a texel).
                const ImFontGlyph& g = *it->second;
                const float scale = (v[i + 1].pos.x - v[i].pos.x) / ((v[i + 1].uv.x - v[i].uv.x) * tw);
                const float gx = g.X0 + (v[i].uv.x - g.U0) * tw, gy = g.Y0 + (v[i].uv.y - g.V0) * th;
                glyphs.push_back({static_cast<ImWchar>(g.Codepoint),
                                  ImVec2(v[i].pos.x - gx * scale, v[i].pos.y - gy * scale), v[i].col, v[i + 1].pos.x});
                i += 3;
            }
        }
    }
    /// Only the glyphs whose origin lies in the box (screen coordinates).
    Drawn within(ImVec2 min, ImVec2 max) const {
        Drawn out(*this);
        std::erase_if(out.glyphs, [&](const Glyph& g) {
            return g.pos.x < min.x || g.pos.y < min.y || g.pos.x >= max.x || g.pos.y >= max.y;
        });
        return out;
    }
    /// Only what was drawn inside the window of that name (nothing when there is none).
    Drawn in_window(const char* name) const {
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        if (!w) return within(ImVec2(0, 0), ImVec2(0, 0));
        return within(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
    }
    /// The text runs on through the lines, as a wrapped paragraph does (spaces aside).
    bool shows_wrapped(std::string_view text) const {
        std::string all;
        for (const std::string& l : lines()) all += l;
        return all.find(squeezed(text)) != std::string::npos;
    }
    // The glyphs of each line, as UTF-8 without spaces.
    std::vector<std::string> lines() const {
        std::map<int, std::vector<const Glyph*>> rows;
        for (const Glyph& g : glyphs) rows[static_cast<int>(std::lround(g.pos.y))].push_back(&g);
        std::vector<std::string> out;
        for (auto& [y, row] : rows) {
            std::sort(row.begin(), row.end(), [](const Glyph* a, const Glyph* b) { return a->pos.x < b->pos.x; });
            std::string line;
            for (const Glyph* g : row) text::append_utf8(line, g->c);
            out.push_back(std::move(line));
        }
        return out;
    }
    static std::string squeezed(std::string_view s) {
        std::string out;
        for (char c : s)
            if (c != ' ') out += c;
        return out;
    }
    /// Some line holds the text (spaces aside).
    bool shows(std::string_view text) const {
        const std::string want = squeezed(text);
        for (const std::string& l : lines())
            if (l.find(want) != std::string::npos) return true;
        return false;
    }
    /// The colour of each occurrence of the text that is drawn in one colour.
    std::vector<ImU32> colours_of(std::string_view text) const {
        const std::string want = squeezed(text);
        std::map<int, std::vector<const Glyph*>> rows;
        for (const Glyph& g : glyphs) rows[static_cast<int>(std::lround(g.pos.y))].push_back(&g);
        std::vector<ImU32> out;
        for (auto& [y, row] : rows) {
            std::sort(row.begin(), row.end(), [](const Glyph* a, const Glyph* b) { return a->pos.x < b->pos.x; });
            std::string line;
            std::vector<std::size_t> owner;  // the glyph of each byte
            for (std::size_t i = 0; i < row.size(); ++i) {
                text::append_utf8(line, row[i]->c);
                owner.resize(line.size(), i);
            }
            for (std::size_t at = line.find(want); at != std::string::npos; at = line.find(want, at + 1)) {
                const ImU32 c = row[owner[at]]->colour;
                bool one = true;
                for (std::size_t k = at; k < at + want.size(); ++k) one = one && row[owner[k]]->colour == c;
                if (one) out.push_back(c);
            }
        }
        return out;
    }
    bool drawn_in(std::string_view text, ImU32 colour) const {
        const auto c = colours_of(text);
        return std::find(c.begin(), c.end(), colour) != c.end();
    }
    /// Where the first line holding the text (spaces aside) starts: its first glyph's origin.
    std::optional<ImVec2> line_at(std::string_view text) const {
        const std::string want = squeezed(text);
        std::map<int, std::vector<const Glyph*>> rows;
        for (const Glyph& g : glyphs) rows[static_cast<int>(std::lround(g.pos.y))].push_back(&g);
        for (auto& [y, row] : rows) {
            std::sort(row.begin(), row.end(), [](const Glyph* a, const Glyph* b) { return a->pos.x < b->pos.x; });
            std::string line;
            for (const Glyph* g : row) text::append_utf8(line, g->c);
            if (line.find(want) != std::string::npos) return row.front()->pos;
        }
        return std::nullopt;
    }
    std::string dump() const {
        std::string out;
        for (const std::string& l : lines()) out += l + "\n";
        return out;
    }
};
