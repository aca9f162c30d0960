// The data directory: where it is, its creation and the one-time copy of the legacy folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/config_dir.hpp"
#include "platform/files.hpp"
#include "app/settings.hpp"
#include "test_shell.hpp"

namespace fs = std::filesystem;

namespace {

// Every regular file under a folder, by relative path, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
    // Folders get no entry, so an empty one has to be checked apart from this map.
    std::map<std::string, std::string> out;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable root from throwing: the constructor
    // then gives the end iterator and the map stays empty.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        // Generic form puts forward slashes in the keys on Windows too, so a key such as
        // "foto_qrz/DL1XX.jpg" matches everywhere. The UTF-8 string has its own character type and
        // is copied byte by byte into a plain one.
        const std::u8string name = fs::relative(it->path(), root).generic_u8string();
        out[std::string(name.begin(), name.end())] = files::read(it->path()).value();
    }
    return out;
}

// The parent folders are made first, so tests can name deep paths directly. A failed ASSERT leaves
// only this helper: the failure is recorded and the calling test goes on.
void put(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(files::write(p, bytes));
}

class DataDir : public ::testing::Test {
protected:
    void SetUp() override { test_env::set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mota-no-bus"); }
    void TearDown() override { test_env::unset("DBUS_SESSION_BUS_ADDRESS"); }
    fs::path legacy() const { return home.dir / "LoTW-Kardel"; }
    void make_legacy() const {
        // The presence of this file is what makes data_dir() copy the folder. Its tolerance of 10
        // differs from the default of 30, so a load that falls back to defaults is noticed.
        put(legacy() / "impostazioni.json", R"({"my_call": "IK2OLD", "tolerance": 10})");
        put(legacy() / "lotw_ultimo_download.adi", "<EOH>\n<CALL:4>K1AB<EOR>\n");
        // The bytes hold a NUL, so the length of 8 is given: without it the string would end after
        // the third byte.
        put(legacy() / "foto_qrz" / "K1AB.jpg", std::string("\xff\xd8\xff\x00jpeg", 8));
        put(legacy() / "foto_qrz" / "old" / "W1AW.png", "\x89PNG");
    }
    // gtest builds a new fixture object for each test, and with it a new TempHome.
    TempHome home;
};

TEST_F(DataDir, CreatedInTheConfigurationFolder) {
    // The call itself creates the folder, so it has to come before the check that the folder
    // exists.
    EXPECT_EQ(data_dir(), home.data());
    EXPECT_TRUE(fs::is_directory(home.data()));
    EXPECT_EQ(settings_file(), home.data() / "impostazioni.json");
    // Asking for the settings path must not create the file.
    EXPECT_TRUE(tree(home.data()).empty());
}

TEST_F(DataDir, FirstRunCopiesTheLegacyTreeOnce) {
    make_legacy();
    // Taken before the first data_dir(), so that both the copy and the source can be compared with
    // the untouched state.
    const auto before = tree(legacy());
    EXPECT_EQ(data_dir(), home.data());
    EXPECT_EQ(tree(home.data()), before);
    EXPECT_EQ(tree(legacy()), before);  // left in place
    const Settings s = load_settings();
    EXPECT_EQ(s.my_call, "IK2OLD");
    EXPECT_EQ(s.tolerance, 10);

    // Later uses copy nothing, even when the legacy folder changes.
    put(legacy() / "lotw_ultimo_download.adi", "changed");
    // One file changed and one added: a second copy would show up either as new bytes or as a new
    // name.
    put(legacy() / "foto_qrz" / "N0CALL.jpg", "new");
    data_dir();
    settings_file();
    EXPECT_EQ(tree(home.data()), before);
}

TEST_F(DataDir, MissingSettingsFileBringsTheLegacyTreeBack) {
    make_legacy();
    data_dir();
    put(home.data() / "lotw_ultimo_download.adi", "newer report");
    put(home.data() / "foto_qrz" / "DL1XX.jpg", "kept");
    // Without its settings file the data folder counts as not yet filled, so the next data_dir()
    // copies again. The newer report is then replaced by the legacy one, while DL1XX.jpg, unknown
    // to the legacy folder, survives.
    fs::remove(home.data() / "impostazioni.json");

    data_dir();
    auto expected = tree(legacy());
    expected["foto_qrz/DL1XX.jpg"] = "kept";  // files of other names stay
    EXPECT_EQ(tree(home.data()), expected);
}

TEST_F(DataDir, NoCopyWithoutALegacySettingsFile) {
    // A legacy folder with only a report does not start the copy; impostazioni.json has to be
    // there.
    put(legacy() / "lotw_ultimo_download.adi", "report");
    data_dir();
    EXPECT_TRUE(tree(home.data()).empty());
}

TEST_F(DataDir, ConcurrentFirstUsesEndWithWholeFiles) {
    make_legacy();
    // A file of 1 MiB makes the copy last longer, so the threads are more likely to overlap and a
    // half-written file to be seen.
    put(legacy() / "foto_qrz" / "big.jpg", std::string(1 << 20, 'x'));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { data_dir(); });
    // The trees are compared only after every thread has finished.
    for (auto& t : threads) t.join();
    EXPECT_EQ(tree(home.data()), tree(legacy()));
}

TEST_F(DataDir, UnusableBaseIsSilent) {
    // The configuration folder is a file: nothing can be created, nothing fails loudly.
    put(home.dir / "blocked", "file");
    test_env::set_path(test_env::config_var, home.dir / "blocked");
    // The path is still returned although the folder cannot exist below a file. The save then has
    // nowhere to write, and the load gives the defaults instead of "IK2ABC".
    EXPECT_EQ(data_dir(), home.dir / "blocked" / "MOTA-LOTW");
    Settings s;
    s.my_call = "IK2ABC";
    store_settings(s);
    EXPECT_EQ(load_settings(), Settings{});
    test_env::set_path(test_env::config_var, home.dir);
}

TEST(CopyDir, CopiesTheTreeAndReplacesFilesOfTheSameName) {
    TempHome home;
    const fs::path from = home.dir / "from", to = home.dir / "to";
    put(from / "a.txt", "new a");
    // The length is needed because the content starts with a NUL; the bare literal would give an
    // empty string.
    put(from / "sub" / "deeper" / "b.bin", std::string("\0\1\2", 3));
    // The old text has 30 characters and the new one 5, so overwriting without truncating would
    // leave a tail.
    put(to / "a.txt", "old a, longer than the new one");
    put(to / "c.txt", "other");
    fs::create_directories(from / "empty");
#ifndef _WIN32
    // A link back up the tree must not make the copy recurse for ever.
    fs::create_directory_symlink("..", from / "sub" / "up");
#endif
    copy_dir(from, to);
    // The source tree is the expectation, plus the file only the target had. The walk does not
    // follow the link to a folder, so it adds no entry.
    auto expected = tree(from);
    expected["c.txt"] = "other";
    EXPECT_EQ(tree(to), expected);
    EXPECT_TRUE(fs::is_directory(to / "empty"));
    // A missing source reports nothing and changes nothing.
    copy_dir(home.dir / "absent", to);
    EXPECT_EQ(tree(to), expected);
}

#ifdef _WIN32

// Only an absolute APPDATA gives a folder. Empty, relative and unset all give nothing, with no
// fallback.
TEST(ConfigDir, FromAppData) {
    struct Case {
        std::optional<std::string> appdata;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"C:\\Users\\J\u00fcrgen\\AppData\\Roaming", "C:\\Users\\J\u00fcrgen\\AppData\\Roaming"},
        {"", std::nullopt},
        {"relative\\conf", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // The environment belongs to the whole process, so the old value is put back for the tests
    // that follow.
    const std::optional<std::string> saved = test_env::get("APPDATA");
    for (const Case& c : cases) {
        if (c.appdata)
            test_env::set("APPDATA", *c.appdata);
        else
            test_env::unset("APPDATA");
        const auto got = platform::config_dir();
        EXPECT_EQ(got ? std::optional<std::string>(files::utf8(*got)) : std::nullopt, c.expected)
            << c.appdata.value_or("<unset>");
    }
    if (saved)
        test_env::set("APPDATA", *saved);
    else
        test_env::unset("APPDATA");
}

#else

// An empty or relative XDG_CONFIG_HOME counts as unset: "relative/conf" with HOME "/h" gives
// "/h/.config".
TEST(ConfigDir, FromTheEnvironment) {
    struct Case {
        std::optional<std::string> xdg, home;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/x/conf", "/h", "/x/conf"},
        {"", "/h", "/h/.config"},
        {"relative/conf", "/h", "/h/.config"},
        {std::nullopt, "/h", "/h/.config"},
    };
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    const char* old_home = std::getenv("HOME");
    // Copied at once, because the pointer from getenv may not stay valid after the setenv calls
    // below.
    const std::optional<std::string> saved_xdg = old_xdg ? std::optional<std::string>(old_xdg) : std::nullopt;
    const std::optional<std::string> saved_home = old_home ? std::optional<std::string>(old_home) : std::nullopt;
    // No value means unset, which is not the same case as an empty string.
    auto set = [](const char* name, const std::optional<std::string>& v) {
        if (v)
            ::setenv(name, v->c_str(), 1);
        else
            ::unsetenv(name);
    };
    for (const Case& c : cases) {
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        const auto got = platform::config_dir();
        EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.expected)
            << c.xdg.value_or("<unset>");
    }
    // Without HOME the account's home folder is used.
    set("XDG_CONFIG_HOME", std::nullopt);
    set("HOME", std::nullopt);
    // The account's home differs between machines and may be unknown, so only the last path
    // component is checked, and only if there is a result.
    const auto fallback = platform::config_dir();
    if (fallback) {
        EXPECT_EQ(fallback->filename(), ".config");
    }
    set("XDG_CONFIG_HOME", saved_xdg);
    set("HOME", saved_home);
}

#endif

}  // namespace
