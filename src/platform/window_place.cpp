#include "platform/window_place.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

long long overlap(const Box& a, const Box& b) {
    const long long w = std::min<long long>(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const long long h = std::min<long long>(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

int share(int length) { return static_cast<int>(std::floor(length * first_share)); }

Box centred(const Box& area, int w, int h) { return Box{area.x + (area.w - w) / 2, area.y + (area.h - h) / 2, w, h}; }

}  // namespace

Placement place_window(std::span<const Box> work, std::optional<Box> saved, int width, int height, int min_width,
                       int min_height, int title) {
    title = std::max(title, 0);
    Placement p;
    if (work.empty()) {  // nothing known about the screen: as asked
        p.client = saved && saved->w > 0 && saved->h > 0 ? *saved : Box{0, 0, width, height};
        p.client.w = std::max(p.client.w, min_width);
        p.client.h = std::max(p.client.h, min_height);
        p.min_w = min_width;
        p.min_h = min_height;
        return p;
    }
    const Box& primary = work.front();
    if (!saved || saved->w <= 0 || saved->h <= 0) {
        const int w = std::min(width, share(primary.w));
        const int h = std::min({height, share(primary.h), primary.h - title});
        // The title bar counts: the whole window is centred, not only its client area.
        p.client = centred(primary, w, h + title);
        p.client.y += title;
        p.client.h = h;
    } else {
        // The display the window (title bar included) covers most of.
        const Box outer{saved->x, saved->y - title, saved->w, saved->h + title};
        const Box* on = nullptr;
        long long best = 0;
        for (const Box& d : work) {
            if (const long long a = overlap(outer, d); a > best) {
                best = a;
                on = &d;
            }
        }
        const Box& area = on ? *on : primary;
        // Not raised above what a first start on this display would take: a size this program
        // chose on a small screen comes back as it was.
        const int least_w = std::min(min_width, share(area.w)), least_h = std::min(min_height, share(area.h));
        const int w = std::min(std::max(saved->w, least_w), area.w);
        const int h = std::min(std::max(saved->h, least_h), std::max(area.h - title, 1));
        Box c{saved->x, saved->y, w, h};
        if (on) {
            c.x = std::clamp(c.x, area.x, area.x + area.w - w);
            c.y = std::clamp(c.y, area.y + title, area.y + area.h - h);
        } else {
            c = centred(area, w, h + title);
            c.y += title;
            c.h = h;
        }
        p.client = c;
    }
    p.min_w = std::min(min_width, p.client.w);
    p.min_h = std::min(min_height, p.client.h);
    return p;
}

}  // namespace platform
