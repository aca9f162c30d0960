/*
 * Turns window pixels into PNG files over several frames. App::handle_capture advances one step
 * per call: it counts down, asks the shell for a screenshot, then on a later call collects the
 * image from a mutex-guarded slot filled by the shell's callback. The image goes through crop
 * where a rectangle is wanted, then through save_png, which undoes the alpha premultiplication
 * before encoding. A card capture reports in the status line, while a run capture closes the
 * window.
 */
#include "app/capture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/app.hpp"
#include "core/lang.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/image_io.hpp"

Image crop(const Image& image, const Rect& r, float ppp) {
    auto px = [&](float v, int limit) {
        // An infinite edge stands for the image's own edge: minus infinity gives 0, plus infinity
        // the limit. Finite edges are scaled, truncated and clamped: at 1.5 pixels per point in an
        // image 300 wide, 10 to 250 points becomes pixels 15 to 300.
        if (!std::isfinite(v)) return v < 0 ? 0 : limit;
        return std::clamp(static_cast<int>(v * ppp), 0, limit);
    };
    const int x0 = px(r.min_x, image.width), x1 = px(r.max_x, image.width);
    const int y0 = px(r.min_y, image.height), y1 = px(r.max_y, image.height);
    Image out;
    // A rectangle with its edges swapped gives size 0 instead of a negative one; save_png then
    // refuses the empty image.
    out.width = std::max(0, x1 - x0);
    out.height = std::max(0, y1 - y0);
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y) {
        const auto* src = image.rgba.data() + (static_cast<std::size_t>(y0 + y) * image.width + x0) * 4;
        std::copy(src, src + static_cast<std::size_t>(out.width) * 4,
                  out.rgba.data() + static_cast<std::size_t>(y) * out.width * 4);
    }
    return out;
}

Expected<void> save_png(const Image& image, const std::filesystem::path& path) {
    Image straight = image;
    for (std::size_t i = 0; i + 3 < straight.rgba.size(); i += 4) {
        const unsigned a = straight.rgba[i + 3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c) {
            // Adding 0.5 makes the cast round to nearest: colour 64 at alpha 128 gives 127.5 +
            // 0.5, stored as 128. The clamp catches a colour larger than its alpha, which would
            // exceed 255.
            const double v = straight.rgba[i + c] * 255.0 / a + 0.5;
            straight.rgba[i + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    }
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    const std::string ext = text::to_lower(files::utf8(path.extension()));
    if (ext != ".png")
        return fail(lang::f("formato immagine non riconosciuto dall'estensione «{}»",
                            "the image format could not be determined from the extension «{}»",
                            text::sanitize_utf8(files::utf8(path.extension()))));
    if (straight.width <= 0 || straight.height <= 0) return fail(lang::t("immagine vuota", "empty image").data());

    auto png = encode_png(straight);
    if (!png) return fail(png.error());
    return files::write(path, png.value());
}

void App::handle_capture() {
    // 1. A rendering run starts its capture once the window has settled.
    if (capture_path && frame_count > 119 && !capture) {
        capture = PendingCapture{Capture{Capture::Kind::Run, std::move(*capture_path)}, 0, false};
        // Moving out of the path leaves the optional engaged; without the reset a second capture
        // would start and repaints would go on.
        capture_path.reset();
    }
    // 2. Count down, then ask once for the window's pixels.
    if (capture) {
        if (capture->frames_to_wait > 0) {
            --capture->frames_to_wait;
        } else if (!capture->requested) {
            capture->requested = true;
            // The callback may run after the slot is gone; a weak pointer lets it drop the image
            // then.
            std::weak_ptr<ScreenshotSlot> slot = screenshot;
            platform::Shell* sh = &shell;
            shell.request_screenshot([slot, sh](std::shared_ptr<Image> image) {
                if (auto s = slot.lock()) {
                    std::lock_guard lock(s->mutex);
                    s->image = std::move(image);
                }
                sh->request_repaint(0);
            });
        }
    }
    // 3. The image, if it has arrived.
    std::shared_ptr<Image> image;
    {
        std::lock_guard lock(screenshot->mutex);
        image = std::move(screenshot->image);
        screenshot->image.reset();
    }
    if (image) {
        // 4. Hand it to the pending capture; without one it is dropped.
        std::optional<PendingCapture> taken = std::move(capture);
        // A moved-from optional still tests true, so it must be emptied for the repaint request at
        // the end to stop.
        capture.reset();
        if (taken) {
            const float ppp = shell.pixels_per_point();
            const auto& path = taken->capture.path;
            if (taken->capture.kind == Capture::Kind::Card) {
                auto r = save_png(crop(*image, capture_rect, ppp), path);
                if (r)
                    set_status(
                        lang::f("Cartolina salvata: {}", "Card saved: {}", text::sanitize_utf8(files::utf8(path))),
                        false);
                else
                    set_status(lang::f("Errore nel salvataggio: {}", "Save error: {}", files::about(path, r.error())),
                               true);
            } else {
                auto r = banner_mode ? save_png(crop(*image, capture_rect, ppp), path) : save_png(*image, path);
                if (!r) {
                    std::fprintf(stderr, "screenshot: %s\n", files::about(path, r.error()).c_str());
                    if (capture_failed) *capture_failed = true;
                }
                shell.request_close();
            }
        }
    }
    // 5. Keep frames coming while a capture is under way.
    if (capture || capture_path) shell.request_repaint(0);
}
