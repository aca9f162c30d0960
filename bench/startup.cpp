// Start-up to the first frame drawn.
//   bench_startup window | headless     opens the real window (or builds the same App and
//                                       draws one frame without one), prints the monotonic
//                                       clock at the first frame, and closes
//   bench_startup check | check-json    runs `mota-lotw check` on the settings' log and the
//                                       cached download as main does, its output discarded
//   bench_startup make DIR N [no-countries]
//                                       writes a station log of N contacts, the matching
//                                       LoTW report (0.97 N) as the cached download and
//                                       settings naming the log, under DIR (absolute);
//                                       no-countries leaves COUNTRY, DXCC, CQZ, ITUZ and
//                                       CONT out of the log, as some loggers do
//   bench_startup measure DIR [window|headless|check|check-json] [RUNS]
//                                       times whole runs on DIR's data from the fork to
//                                       the first frame (or the exit), with their peak
//                                       resident memory, against a warm `wc -l` of the
//                                       same two files
//   bench_startup compare DIR [RUNS]    the window's start-up and the check's whole run on
//                                       DIR's data, taking turns, and their ratios
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/app.hpp"
#include "app/check.hpp"
#include "paint/fonts.hpp"
#include "gen_adif.hpp"
#include "app/launch.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "app/settings.hpp"

namespace fs = std::filesystem;

namespace {

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void report_first_frame() {
    std::printf("first-frame %lld\n", static_cast<long long>(now_ns()));
    std::fflush(stdout);
}

// Closes the window as soon as the first frame is drawn.
class FirstFrame : public platform::Application {
public:
    explicit FirstFrame(std::unique_ptr<App> app) : app_(std::move(app)) {}
    void ui(platform::Shell& shell) override {
        app_->ui(shell);
        if (!reported_) report_first_frame();
        reported_ = true;
        shell.request_close();
    }
    void on_exit() override {}

private:
    std::unique_ptr<App> app_;
    bool reported_ = false;
};

class NoWindow : public platform::Shell {
public:
    void request_screenshot(std::function<void(std::shared_ptr<Image>)>) override {}
    float pixels_per_point() const override { return 1; }
    void request_close() override {}
    void request_repaint(int) override {}
    platform::TexturePtr upload_texture(std::string_view, const Image&, bool) override { return nullptr; }
};

int run_headless() {
    Startup startup(LaunchOptions{});
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1360, 840);
    io.DeltaTime = 1.0f / 60.0f;
    fonts::build(*io.Fonts);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    NoWindow shell;
    auto app = App::create(shell, startup);
    ImGui::NewFrame();
    app->ui(shell);
    ImGui::Render();
    report_first_frame();
    // What is left is freeing, which is not start-up.
    std::fflush(stdout);
    std::_Exit(0);
}

int run_window() {
    platform::WindowOptions window = window_options(LaunchOptions{});
    window.save_geometry = false;
    Startup startup(LaunchOptions{});
    auto r = platform::run_window(
        window, [&](platform::Shell& shell) { return std::make_unique<FirstFrame>(App::create(shell, startup)); });
    if (!r) std::fprintf(stderr, "Error: %s\n", r.error().c_str());
    std::fflush(stdout);
    std::_Exit(r ? 0 : 1);
}

// The check as main starts it, on the log the settings name and the cached download.
int run_check_child(bool json) {
    platform::set_up_for_big_jobs();
    const auto dir = existing_data_dir();
    const Settings settings = dir ? peek_settings(*dir) : Settings{};
    if (!settings.log_path) {
        std::fprintf(stderr, "bench_startup check: the settings name no log\n");
        return 2;
    }
    const std::vector<std::string> args{files::utf8(*settings.log_path), json ? "--json" : "--en"};
    const std::vector<std::string_view> views(args.begin(), args.end());
    std::FILE* null = std::fopen("/dev/null", "wb");
    const int status = run_check(views, null ? null : stdout, stderr);
    std::fflush(stdout);
    std::_Exit(status);
}

fs::path log_file(const fs::path& dir) { return dir / "station.adi"; }
fs::path home_of(const fs::path& dir) { return dir / "home"; }

// The log with the fields of the given names left out, every other byte kept.
std::string without_fields(std::string_view adif, std::span<const std::string_view> names) {
    std::string out;
    out.reserve(adif.size());
    std::size_t i = 0;
    while (i < adif.size()) {
        const std::size_t lt = adif.find('<', i);
        const std::size_t gt = lt == std::string_view::npos ? lt : adif.find('>', lt);
        if (gt == std::string_view::npos) break;
        out.append(adif.substr(i, lt - i));
        const std::string_view tag = adif.substr(lt + 1, gt - lt - 1);
        const std::size_t colon = tag.find(':');
        const std::size_t length =
            colon == std::string_view::npos ? 0 : std::strtoull(tag.data() + colon + 1, nullptr, 10);
        const std::size_t end = std::min(adif.size(), gt + 1 + length);
        const bool dropped = std::find(names.begin(), names.end(), tag.substr(0, colon)) != names.end();
        if (!dropped) out.append(adif.substr(lt, end - lt));
        i = end;
        if (dropped && i < adif.size() && adif[i] == ' ') ++i;
    }
    out.append(adif.substr(std::min(i, adif.size())));
    return out;
}

int make(const fs::path& dir, std::size_t n, bool countries) {
    // The data folder is found through XDG_CONFIG_HOME, which must be absolute: a relative
    // one is ignored, and the files would land in the real user's data folder.
    if (!dir.is_absolute()) {
        std::fprintf(stderr, "bench_startup make: DIR must be an absolute path, not %s\n", dir.string().c_str());
        return 2;
    }
    fs::create_directories(home_of(dir));
    setenv("XDG_CONFIG_HOME", home_of(dir).c_str(), 1);
    const auto contacts = gen_adif::contacts(n, 1);
    static constexpr std::string_view kCountryFields[] = {"COUNTRY", "DXCC", "CQZ", "ITUZ", "CONT"};
    const std::string log = gen_adif::station_log(contacts, 2);
    std::ofstream(log_file(dir), std::ios::binary) << (countries ? log : without_fields(log, kCountryFields));
    std::ofstream(lotw_cache_file(), std::ios::binary) << gen_adif::lotw_report(contacts, 0.97, 3);
    Settings s;
    s.log_path = fs::absolute(log_file(dir));
    if (auto text = settings_to_json(s)) (void)files::write_atomic(settings_file(), text.value());
    std::printf("%s: %.0f MB, %s: %.0f MB\n", log_file(dir).c_str(), fs::file_size(log_file(dir)) / 1e6,
                lotw_cache_file().c_str(), fs::file_size(lotw_cache_file()) / 1e6);
    return 0;
}

struct Run {
    double ms = 0;
    double peak_mb = 0;
    double cpu_ms = 0;  // user and system time of the whole run, to its exit
};

// Runs argv with XDG_CONFIG_HOME set (when home is given); the time is from the fork to
// the child's "first-frame" line, or to its exit when it prints none.
Run spawn(const std::vector<std::string>& args, const char* home) {
    int out[2];
    if (pipe(out) != 0) return {};
    const std::int64_t start = now_ns();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (home) setenv("XDG_CONFIG_HOME", home, 1);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t k; (k = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(k));
    close(out[0]);
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    const std::int64_t end = now_ns();
    Run r;
    const auto at = text.find("first-frame ");
    const std::int64_t frame = at == std::string::npos ? end : std::atoll(text.c_str() + at + 12);
    r.ms = static_cast<double>(frame - start) / 1e6;
    r.peak_mb = static_cast<double>(use.ru_maxrss) / 1e3;  // kB
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    r.cpu_ms = ms(use.ru_utime) + ms(use.ru_stime);
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int measure(const fs::path& dir, const std::string& mode, int runs, const char* self) {
    const fs::path cache = home_of(dir) / "MOTA-LOTW" / "lotw_ultimo_download.adi";
    const double files_mb = static_cast<double>(fs::file_size(log_file(dir)) + fs::file_size(cache)) / 1e6;
    const std::vector<std::string> wc{"wc", "-l", log_file(dir).string(), cache.string()};
    std::vector<double> wc_ms, start_ms, peak;
    spawn(wc, nullptr);  // warms the page cache
    for (int i = 0; i < runs; ++i) {
        wc_ms.push_back(spawn(wc, nullptr).ms);
        const Run r = spawn({self, mode}, fs::absolute(home_of(dir)).c_str());
        start_ms.push_back(r.ms);
        peak.push_back(r.peak_mb);
        std::printf("run %d: wc -l %.0f ms, start to first frame %.0f ms, peak %.0f MB, cpu %.0f ms\n", i + 1,
                    wc_ms.back(), r.ms, r.peak_mb, r.cpu_ms);
    }
    const double w = median(wc_ms), s = median(start_ms), p = *std::max_element(peak.begin(), peak.end());
    std::printf("median of %d (%s): wc -l %.0f ms, start %.0f ms = %.1f x wc -l (target 10 x = %.0f ms)\n", runs,
                mode.c_str(), w, s, s / w, 10 * w);
    std::printf("peak %.0f MB for %.0f MB of files (target 1.5 x files + 200 = %.0f MB)\n", p, files_mb,
                1.5 * files_mb + 200);
    return 0;
}

// The window and the check on the same data, taking turns so that both see the same load.
int compare_with_check(const fs::path& dir, int runs, const char* self) {
    const std::string home = fs::absolute(home_of(dir)).string();
    std::vector<double> window_ms, check_ms, json_ms, window_mb, check_mb, json_mb;
    spawn({self, "check"}, home.c_str());  // warms the page cache
    for (int i = 0; i < runs; ++i) {
        const Run w = spawn({self, "window"}, home.c_str());
        const Run c = spawn({self, "check"}, home.c_str());
        const Run j = spawn({self, "check-json"}, home.c_str());
        window_ms.push_back(w.ms);
        check_ms.push_back(c.ms);
        json_ms.push_back(j.ms);
        window_mb.push_back(w.peak_mb);
        check_mb.push_back(c.peak_mb);
        json_mb.push_back(j.peak_mb);
        std::printf(
            "run %d: window to first frame %.0f ms (peak %.0f MB), check %.0f ms (%.0f MB), "
            "check --json %.0f ms (%.0f MB)\n",
            i + 1, w.ms, w.peak_mb, c.ms, c.peak_mb, j.ms, j.peak_mb);
    }
    const double w = median(window_ms), c = median(check_ms), j = median(json_ms);
    std::printf("median of %d: window %.0f ms, check %.0f ms = %.2f x, check --json %.0f ms = %.2f x (target < 2 x)\n",
                runs, w, c, c / w, j, j / w);
    std::printf("peak: window %.0f MB, check %.0f MB, check --json %.0f MB (target: no higher than the window)\n",
                median(window_mb), median(check_mb), median(json_mb));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "window";
    if (cmd == "headless") return run_headless();
    if (cmd == "window") return run_window();
    if (cmd == "check" || cmd == "check-json") return run_check_child(cmd == "check-json");
    if (cmd == "make" && (argc == 4 || (argc == 5 && std::string(argv[4]) == "no-countries")))
        return make(argv[2], std::strtoull(argv[3], nullptr, 10), argc == 4);
    if (cmd == "compare" && argc >= 3)
        return compare_with_check(argv[2], argc > 3 ? std::atoi(argv[3]) : 5, fs::absolute("/proc/self/exe").c_str());
    if (cmd == "measure" && argc >= 3)
        return measure(argv[2], argc > 3 ? argv[3] : "window", argc > 4 ? std::atoi(argv[4]) : 5,
                       fs::absolute("/proc/self/exe").c_str());
    std::fprintf(stderr,
                 "usage: bench_startup window | headless | check | check-json | make DIR N [no-countries] |\n"
                 "       measure DIR [window|headless|check|check-json] [RUNS] | compare DIR [RUNS]\n");
    return 2;
}
