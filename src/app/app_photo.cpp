// The photo button: one worker per request, the photo cache, the decoding.
#include <system_error>
#include <thread>

#include "app/app.hpp"
#include "core/lang.hpp"
#include "app/workers.hpp"
#include "platform/files.hpp"
#include "platform/image_io.hpp"

namespace {

// A file of exactly this size is the directory's generic picture, not a photo: it is
// dropped and fetched again.
constexpr std::uintmax_t kStalePhotoSize = 28'153;

std::filesystem::path utf8_path(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

void run_photo(const Channel<Msg>::Sender& sender, const std::string& call, const net::Config& config) {
    auto result = load_photo(call, photo_cache_dir(), config);
    sender.send(Msg{Msg::Photo{call, std::move(result)}});
}

}  // namespace

std::filesystem::path photo_cache_dir() {
    std::filesystem::path dir = data_dir() / "foto_qrz";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

Expected<Image> load_photo(const std::string& call, const std::filesystem::path& cache_dir, const net::Config& config) {
    const std::filesystem::path file = cache_dir / utf8_path(net::cache_file_name(call));
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec) && std::filesystem::file_size(file, ec) == kStalePhotoSize)
        std::filesystem::remove(file, ec);
    if (auto cached = files::read(file)) return decode_image(cached.value());

    auto fetched = net::fetch_qrz_photo(call, config);
    if (!fetched) return fail(fetched.error());
    auto decoded = decode_image(fetched.value());
    // Only a picture is kept: a cut or bogus download would otherwise fail from the cache
    // forever.
    if (decoded) (void)files::write_atomic(file, fetched.value());
    return decoded;
}

void App::request_photo(const std::string& call) {
    if (auto it = photos.find(call);
        it != photos.end() && !std::holds_alternative<PhotoState::Failed>(it->second.value))
        return;
    photos[call] = PhotoState{PhotoState::Loading{}};
    try {
        std::thread(run_photo, sender, call, net_config).detach();
    } catch (const std::system_error& e) {
        photos[call] = PhotoState{
            PhotoState::Failed{lang::f("Foto non scaricabile: {}", "Photo cannot be downloaded: {}", e.what())}};
    }
}

void App::fetch_photo(const std::string& call) {
    if (call.empty()) return;
    if (auto it = photos.find(call); it != photos.end()) {
        // The frame being drawn may still show it.
        if (auto* ready = std::get_if<PhotoState::Ready>(&it->second.value))
            retired_textures.push_back(std::move(ready->texture));
        photos.erase(it);
    }
    request_photo(call);
}
