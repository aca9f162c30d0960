// Files and settings in folders whose names are not ASCII, as under a user name such as
// "Jürgen": on Windows every path must reach the system in its own UTF-16 characters. And
// paths longer than Windows' old 260-character limit, which the program declares it handles.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "app/capture.hpp"
#include "core/adif.hpp"
#include "core/demo.hpp"
#include "core/lang.hpp"
#include "platform/files.hpp"
#include "app/settings.hpp"
#include "test_shell.hpp"

namespace fs = std::filesystem;

namespace {

// Latin, Greek and CJK letters: no single Windows ANSI code page holds them all.
const std::string kFolder = "J\u00fcrgen \u03a9\u03bb \u65e5\u672c";

long process_id() {
#ifdef _WIN32
    return static_cast<long>(::_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(files::utf8(e.path().filename()));
    return out;
}

TEST(Utf8Paths, TextAndPathRoundTrip) {
    const std::string text = kFolder + "/log \u00e0\u00e8.adi";
    const fs::path p = files::from_utf8(text);
    EXPECT_EQ(files::utf8(p), text);
    EXPECT_EQ(files::utf8(p.filename()), "log \u00e0\u00e8.adi");
    EXPECT_EQ(files::utf8(p.parent_path()), kFolder);
    EXPECT_EQ(files::utf8(p.extension()), ".adi");
}

TEST(Utf8Paths, AtomicWritesInAFolderWithoutAsciiName) {
    const TempHome home;
    const fs::path dir = home.dir / files::from_utf8(kFolder);
    fs::create_directories(dir);
    const fs::path file = dir / files::from_utf8("impostazioni \u00e8.json");

    ASSERT_TRUE(files::write_atomic(file, "first"));
    EXPECT_EQ(files::read(file).value(), "first");
    ASSERT_TRUE(files::write_atomic(file, "second, longer"));
    EXPECT_EQ(files::read(file).value(), "second, longer");
    ASSERT_TRUE(files::write(dir / files::from_utf8("\u00e9.txt"), "plain"));
    EXPECT_EQ(files::read(dir / files::from_utf8("\u00e9.txt")).value(), "plain");

    // While a writer is open its temporary file sits beside the target, named with the
    // process id; the commit leaves only the target.
    {
        files::AtomicWriter writer(file);
        ASSERT_TRUE(writer.write("third"));
        std::vector<std::string> temporaries;
        for (const std::string& name : names_in(dir))
            if (name.rfind("impostazioni \u00e8.json.tmp-", 0) == 0) temporaries.push_back(name);
        ASSERT_EQ(temporaries.size(), 1u);
        EXPECT_EQ(temporaries[0].rfind("impostazioni \u00e8.json.tmp-" + std::to_string(process_id()) + "-", 0), 0u)
            << temporaries[0];
        ASSERT_TRUE(writer.commit());
    }
    files::write_atomic_async(file, [](const files::Sink& sink) { return sink("fourth") && sink(", in pieces"); });
    EXPECT_EQ(files::read(file).value(), "fourth, in pieces");
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"impostazioni \u00e8.json", "\u00e9.txt"}));
}

TEST(Utf8Paths, AtomicCopies) {
    const TempHome home;
    const fs::path dir = home.dir / files::from_utf8(kFolder);
    fs::create_directories(dir);
    const fs::path from = dir / files::from_utf8("report \u00e8.adi"), to = dir / files::from_utf8("copia \u00e8.adi");
    // More than one piece of the copy, and bytes that are not text.
    std::string big(2'500'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    ASSERT_TRUE(files::write(from, big));
    ASSERT_TRUE(files::write(to, "old"));
    ASSERT_TRUE(files::copy_atomic(from, to));
    EXPECT_EQ(files::read(to).value(), big);

    // The program's own write of the source still running is what gets copied.
    files::write_atomic_async(from, [](const files::Sink& sink) { return sink("newer"); });
    ASSERT_TRUE(files::copy_atomic(from, to));
    EXPECT_EQ(files::read(to).value(), "newer");

    // A source that is missing or no file leaves the target as it was.
    EXPECT_FALSE(files::copy_atomic(dir / "missing.adi", to));
    EXPECT_FALSE(files::copy_atomic(dir, to));
    EXPECT_EQ(files::read(to).value(), "newer");
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"report \u00e8.adi", "copia \u00e8.adi"}));
}

// No session bus on Linux: the credential store fails at once instead of looking for one.
class Utf8Home : public ::testing::Test {
protected:
    void SetUp() override { test_env::set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mota-no-bus"); }
    void TearDown() override { test_env::unset("DBUS_SESSION_BUS_ADDRESS"); }
    const TempHome home{"mota-" + kFolder};
};

TEST_F(Utf8Home, SettingsRoundTrip) {
    Settings s;
    s.my_call = "IK2ABC";
    s.my_qth = "Z\u00fcrich";
    s.log_path = files::from_utf8(kFolder + "/log.adi");
    s.background_path = home.dir / files::from_utf8("sfondo \u65e5.png");
    store_settings(s);
    EXPECT_TRUE(fs::is_regular_file(home.dir / "MOTA-LOTW" / "impostazioni.json"));
    EXPECT_EQ(load_settings(), s);
    EXPECT_EQ(names_in(home.data()), std::set<std::string>{"impostazioni.json"});
}

TEST_F(Utf8Home, LegacyFolderCopied) {
    const fs::path legacy = home.dir / "LoTW-Kardel";
    fs::create_directories(legacy / "foto_qrz");
    ASSERT_TRUE(files::write(legacy / "impostazioni.json", R"({"my_call": "IK2OLD"})"));
    ASSERT_TRUE(files::write(legacy / "foto_qrz" / files::from_utf8("\u00c5land.jpg"), "jpeg"));
    EXPECT_EQ(data_dir(), home.data());
    EXPECT_EQ(load_settings().my_call, "IK2OLD");
    EXPECT_EQ(files::read(home.data() / "foto_qrz" / files::from_utf8("\u00c5land.jpg")).value(), "jpeg");
    // The copy's temporary files are gone.
    EXPECT_EQ(names_in(home.data()), (std::set<std::string>{"foto_qrz", "impostazioni.json"}));
}

// The errors users meet most, in the interface language, and the file they concern named.
TEST(FileErrors, CommonOnesInBothLanguages) {
    const struct {
        int err;
        std::string_view it, en;
    } cases[] = {
        {ENOENT, "file o cartella inesistente", "no such file or folder"},
        {EACCES, "permesso negato", "permission denied"},
        {EPERM, "permesso negato", "permission denied"},
        {ENOSPC, "disco pieno", "disk full"},
        {EBUSY, "file in uso da un altro programma", "file in use by another program"},
        {EROFS, "disco di sola lettura", "read-only disk"},
        {EFBIG, "file troppo grande", "file too large"},
    };
    for (const auto& c : cases) {
        for (const bool en : {false, true}) {
            lang::set_english(en);
            EXPECT_EQ(files::os_error(c.err), en ? c.en : c.it) << c.err;
            EXPECT_EQ(files::os_error(std::make_error_code(static_cast<std::errc>(c.err))), en ? c.en : c.it);
        }
    }
#ifdef _WIN32
    // As the file system functions of Windows report them.
    lang::set_english(true);
    EXPECT_EQ(files::os_error(std::error_code(ERROR_SHARING_VIOLATION, std::system_category())),
              "file in use by another program");
    EXPECT_EQ(files::os_error(std::error_code(ERROR_PATH_NOT_FOUND, std::system_category())), "no such file or folder");
    EXPECT_EQ(files::os_error(std::error_code(ERROR_DISK_FULL, std::system_category())), "disk full");
#endif
    // Anything else in the system's own words.
    lang::set_english(false);
    EXPECT_EQ(files::os_error(EISDIR), std::generic_category().message(EISDIR));
    // A missing file, read for real.
    TempHome home;
    const auto missing = home.dir / "manca.adi";
    EXPECT_EQ(files::read(missing).error(), "file o cartella inesistente");
    EXPECT_EQ(files::about(missing, "disco pieno"), "manca.adi: disco pieno");
    EXPECT_EQ(files::about(files::from_utf8("/tmp/città.adi"), "x"), "città.adi: x");
}

#ifdef _WIN32
// The system-wide switch that lets programs declaring themselves long-path aware use such paths.
void enable_long_paths() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\FileSystem", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const DWORD on = 1;
    RegSetValueExW(key, L"LongPathsEnabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    RegCloseKey(key);
}
#endif

std::string text_of(const fs::path& file) {
    auto text = files::read(file);
    return text ? text.value() : std::string();
}

// The station log, the LoTW report, the settings, a card and the exports all in a folder whose
// path is over 300 characters long, the data folder included.
TEST(LongPaths, OpenSaveAndExportBeyond260Characters) {
#ifdef _WIN32
    enable_long_paths();
#endif
    test_env::set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mota-no-bus");
    const TempHome home;
    fs::path dir = home.dir;
    for (char c : std::string("abcde")) dir /= files::from_utf8(std::string(60, c) + " \u00e8");
    ASSERT_GT(dir.u16string().size(), 300u);
    fs::create_directories(dir);
    test_env::set_path(test_env::config_var, dir);  // the data folder too
    ASSERT_TRUE(files::write(dir / "log.adi", demo::station_log()));
    ASSERT_TRUE(files::write(dir / "report.adi", demo::lotw_report()));

    TestShell shell;
    App app(shell, Settings{});
    app.open_station_log(dir / "log.adi");
    app.open_lotw_report(dir / "report.adi");
    app.recompute();
    EXPECT_FALSE(app.status_is_error) << app.status_text.value_or("");
    EXPECT_EQ(app.log.size(), 11u);
    EXPECT_EQ(app.lotw.size(), 10u);
    ASSERT_GT(app.outcome.new_confirmations, 0u);

    // What the program keeps: the settings and the report's copy, in the data folder.
    EXPECT_EQ(load_settings().log_path, dir / "log.adi");
    EXPECT_EQ(text_of(lotw_cache_file()), demo::lotw_report());

    app.export_new_confirmations(dir / "nuove.adi");
    EXPECT_EQ(adif::parse(text_of(dir / "nuove.adi")).size(), app.outcome.new_confirmations);
    app.export_not_on_lotw(dir / "da_caricare.adi");
    EXPECT_TRUE(files::read(dir / "da_caricare.adi"));
    app.export_table(dir / "confronto.csv");
    EXPECT_TRUE(files::read(dir / "confronto.csv"));
    EXPECT_FALSE(app.status_is_error) << app.status_text.value_or("");

    Image card;
    card.width = card.height = 2;
    card.rgba.assign(16, 255);
    ASSERT_TRUE(save_png(card, dir / "QSL_EA8-IU1KQ_12102024.png"));
    EXPECT_GT(fs::file_size(dir / "QSL_EA8-IU1KQ_12102024.png"), 8u);
    test_env::unset("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
