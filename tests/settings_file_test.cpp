// The settings file: its exact bytes, what is refused, and where the password goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "core/lang.hpp"
#include "platform/credential_store.hpp"
#include "platform/files.hpp"
#include "app/settings.hpp"
#include "test_shell.hpp"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// No session bus: the credential store is unreachable, as on a machine without one.
class NoStore : public ::testing::Test {
protected:
    void SetUp() override { test_env::set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mota-no-bus"); }
    void TearDown() override { test_env::unset("DBUS_SESSION_BUS_ADDRESS"); }
    std::string file_bytes() const {
        // A file that cannot be read becomes a marker text, so a comparison fails with a readable
        // message instead of throwing.
        auto r = files::read(home.data() / "impostazioni.json");
        return r ? r.value() : "<missing>";
    }
    // Writes straight to the settings path, past store_settings(), so a test can plant damaged or
    // old content. The folder is created here because data_dir() may not have run yet.
    void put_file(std::string_view bytes) const {
        std::filesystem::create_directories(home.data());
        ASSERT_TRUE(files::write(home.data() / "impostazioni.json", bytes));
    }
    TempHome home;
};

// Byte for byte what a save of untouched settings gives: fixed key order, two-space indent, null
// for a path not set, and no newline at the end. A change of default, order or layout breaks the
// tests that compare with it.
const std::string default_bytes = R"({
  "my_call": "",
  "my_name": "",
  "my_qth": "",
  "my_grid": "",
  "lotw_user": "",
  "lotw_password": "",
  "remember_password": false,
  "since": "",
  "only_confirmed": false,
  "tolerance": 30,
  "log_path": null,
  "theme": "Notte",
  "background_path": null,
  "use_demo": false,
  "full_download": false,
  "english": false,
  "card_english": false
})";

// Each field set here differs from its value in default_bytes, so one that is dropped on the way
// out or in cannot pass unnoticed. The quotes, the backslash and the accented letters also
// exercise the escaping.
Settings full_record() {
    Settings s;
    s.my_call = "IK2ABC";
    s.my_name = "Mario \"Bepi\" Rossi";
    s.my_qth = "Città di Castello \\ Umbria";
    s.my_grid = "JN63";
    s.lotw_user = "ik2abc";
    s.lotw_password = "segreto";
    s.remember_password = true;
    s.since = "2020-01-01";
    s.only_confirmed = true;
    s.tolerance = 15;
    s.log_path = files::from_utf8("/home/mario/Log/stazione è.adi");
    s.theme = card::Theme::Carta;
    // The "\t" before "here" is a real tab, while the doubled backslashes are path separators.
    // JSON needs both escaped, each in its own way.
    s.background_path = std::filesystem::path("C:\\sfondi\\tab\there.png");
    s.use_demo = true;
    s.full_download = true;
    s.english = true;
    s.card_english = true;
    return s;
}

// The expected bytes for full_record(). In this raw string the backslashes belong to the JSON
// text, not to C++. The password is empty although the record holds "segreto" and asks to remember
// it.
const std::string full_bytes = R"({
  "my_call": "IK2ABC",
  "my_name": "Mario \"Bepi\" Rossi",
  "my_qth": "Città di Castello \\ Umbria",
  "my_grid": "JN63",
  "lotw_user": "ik2abc",
  "lotw_password": "",
  "remember_password": true,
  "since": "2020-01-01",
  "only_confirmed": true,
  "tolerance": 15,
  "log_path": "/home/mario/Log/stazione è.adi",
  "theme": "Carta",
  "background_path": "C:\\sfondi\\tab\there.png",
  "use_demo": true,
  "full_download": true,
  "english": true,
  "card_english": true
})";

// A save that fails says so in the status line, in red, with the reason.
void expect_save_reported(App& app) {
    // The language is global. It is set back before the first check, because a failed ASSERT would
    // return early and leave English on for the later tests.
    lang::set_english(true);
    app.save_settings();
    lang::set_english(false);
    EXPECT_TRUE(app.status_is_error);
    // The text is optional and is dereferenced below, so the helper stops here if there is none.
    ASSERT_TRUE(app.status_text);
    const std::string_view prefix = "Cannot save impostazioni.json: ";
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test. The size check after it demands that some reason follows the prefix.
    EXPECT_EQ(app.status_text->rfind(prefix, 0), 0u) << *app.status_text;
    EXPECT_GT(app.status_text->size(), prefix.size());
}

TEST(SettingsJson, WrittenBytes) {
    EXPECT_EQ(settings_to_json(Settings{}).value(), default_bytes);
    EXPECT_EQ(settings_to_json(full_record()).value(), full_bytes);
}

TEST(SettingsJson, RoundTripKeepsEverythingButThePassword) {
    // What should come back: the same record with the password cleared, since the JSON text does
    // not carry it.
    Settings expected = full_record();
    expected.lotw_password.clear();
    for (card::Theme theme : {card::Theme::Notte, card::Theme::Tramonto, card::Theme::Bosco, card::Theme::Carta}) {
        Settings s = full_record();
        s.theme = theme;
        // Two control characters, which JSON allows only in escaped form, then a two-byte letter
        // and a four-byte symbol beyond U+FFFF.
        s.my_call = "\x01\x1f\u00e8\U0001F4E1";
        expected.theme = theme;
        expected.my_call = s.my_call;
        const auto text = settings_to_json(s);
        ASSERT_TRUE(text);
        // The parser returns an optional; an empty one is unequal to any record, so a refused text
        // fails here as well.
        EXPECT_EQ(settings_from_json(text.value()), expected);
    }
}

// Paths a user can pick but that have no UTF-8 form: a Latin-1 name on Linux, a lone
// surrogate on Windows. They are written in a form read back to the same path.
std::vector<std::filesystem::path> paths_without_utf8() {
#ifdef _WIN32
    // Low surrogates without a high one before them, and high ones without a low one after them;
    // none forms a character. The percent sign checks that a character an escape might use comes
    // back unchanged.
    return {std::filesystem::path(std::wstring(L"C:\\tmp\\lat\xdc00n1.adi")),
            std::filesystem::path(std::wstring(L"C:\\100%\\\xd800\xd800\xdbff.png")),
            std::filesystem::path(std::wstring(L"\xdfff"))};
#else
    // Each name breaks UTF-8 in another way: a lead byte followed by a plain letter, bytes that
    // never occur in UTF-8, and sequences cut after one byte of two or two of three. The literal
    // "%41" must come back as those three characters and not as "A".
    return {std::filesystem::path("/home/mario/lat\xe9n1.adi"), std::filesystem::path("/tmp/100%/\xff\xfe%41.png"),
            std::filesystem::path("\xc3"), std::filesystem::path("/cut/\xe2\x82")};
#endif
}

TEST(SettingsJson, PathsWithoutUtf8RoundTrip) {
    for (const auto& path : paths_without_utf8()) {
        // The native form is printed through gtest because the path may not convert to displayable
        // text.
        SCOPED_TRACE(testing::PrintToString(path.native()));
        Settings s;
        s.log_path = path;
        s.background_path = path;
        const auto text = settings_to_json(s);
        ASSERT_TRUE(text);
        const auto back = settings_from_json(text.value());
        ASSERT_TRUE(back);
        ASSERT_TRUE(back->log_path);
        // Path equality compares component by component and takes "a//b" and "a/b" as equal; the
        // native strings show that every unit came back.
        EXPECT_EQ(back->log_path->native(), path.native());
        EXPECT_EQ(back->background_path, back->log_path);
        EXPECT_EQ(*back, s);
    }
    // A path that has a UTF-8 form keeps its plain text, whatever it holds.
    Settings plain;
    // This text looks as if it held an escape, "%41", but it is valid UTF-8. It must be written as
    // it stands and not be decoded on reading.
    plain.log_path = files::from_utf8("/tmp/100% \u00e8/%41\\x.adi");
    const auto text = settings_to_json(plain);
    ASSERT_TRUE(text);
    // Only JSON's own escaping applies: the single backslash of the path is two in the file,
    // spelled as four in this literal.
    EXPECT_NE(text->find("\"log_path\": \"/tmp/100% \u00e8/%41\\\\x.adi\","), std::string::npos) << text.value();
    EXPECT_EQ(settings_from_json(text.value())->log_path, plain.log_path);
}

TEST(SettingsJson, TextThatIsNotUtf8IsNotWritten) {
    Settings bad_text;
    // The last byte opens a three-byte sequence that never continues. Unlike a path, such text has
    // no substitute form, so the whole serialisation fails instead of altering the text.
    bad_text.my_qth = "Citt\xe0";
    EXPECT_FALSE(settings_to_json(bad_text));
}

TEST(SettingsJson, RejectedAsAWhole) {
    const std::string_view cases[] = {
        "",
        "   ",
        "{",
        "{\"my_call\": \"A\"",
        "{\"my_call\": \"A\",}",
        "{} {}",
        "{} x",
        "{/* note */}",
        "[]",
        "\"my_call\"",
        "42",
        "null",
        "{\"my_call\": \"A\", \"my_call\": \"B\"}",
        "{\"my_call\": \"A\", \"my\\u005fcall\": \"A\"}",
        // A NUL byte ends no JSON text, whatever follows it.
        "{\"my_call\":\"A\"}\0garbage}}}"sv,
        "{\"my_call\":\"A\"}\0"sv,
        "{\"my_call\":\"A\0\"}"sv,
        "\0{}"sv,
        "{\"my_call\": 5}",
        "{\"my_call\": null}",
        "{\"lotw_password\": 1234}",
        "{\"remember_password\": \"true\"}",
        "{\"remember_password\": 1}",
        "{\"english\": null}",
        "{\"tolerance\": 30.5}",
        "{\"tolerance\": 30.0}",
        "{\"tolerance\": 3e1}",
        "{\"tolerance\": \"30\"}",
        "{\"tolerance\": true}",
        "{\"tolerance\": 9223372036854775808}",
        "{\"tolerance\": -9223372036854775809}",
        "{\"log_path\": 5}",
        "{\"log_path\": false}",
        "{\"background_path\": [\"a\"]}",
        "{\"theme\": \"Nebbia\"}",
        "{\"theme\": \"notte\"}",
        "{\"theme\": \"Carta classica\"}",
        "{\"theme\": null}",
        "{\"theme\": 0}",
        "{\"my_name\": \"Citt\xe0\"}",
    };
    for (std::string_view c : cases) {
        SCOPED_TRACE(std::string(c));
        EXPECT_EQ(settings_from_json(c), std::nullopt);
    }
}

TEST(SettingsJson, AcceptedFiles) {
    struct Case {
        std::string_view json;
        Settings expected;
    };
    Settings call_only;
    call_only.my_call = "IK2ABC";
    // Read whole, then brought into the slider's range of 0 to 120 minutes.
    Settings limits_low, limits_high, in_range;
    // The limit has to be applied to the full 64-bit number. Cut to 32 bits first,
    // 9223372036854775807 would become -1 and end at 0 instead of 120.
    limits_low.tolerance = 0;
    limits_high.tolerance = 120;
    in_range.tolerance = 45;
    // The keys of this case come in another order than a save writes them, and the result must not
    // depend on it.
    Settings reordered;
    reordered.theme = card::Theme::Bosco;
    reordered.log_path = std::filesystem::path("log.adi");
    reordered.english = true;
    Settings old_password;
    // A password in the file is still read, although saving always leaves that field empty;
    // OldFilePasswordIsUsedThenLeavesTheFile follows one through a save.
    old_password.lotw_password = "vecchia";
    // Unknown keys are skipped with whatever they hold, which lets a file with additional keys
    // load. Key names are case-sensitive: "Tolerance" is unknown, so its text value does no harm,
    // where the same value under "tolerance" would refuse the file. A UTF-8 byte order mark at the
    // start is passed over.
    const Case cases[] = {
        {"{}", Settings{}},
        {" \n{ }\n ", Settings{}},
        {"{\"my_call\": \"IK2ABC\"}", call_only},
        {"{\"future\": [1, {\"a\": {\"b\": null}}], \"my_call\": \"IK2ABC\", \"Tolerance\": \"x\"}", call_only},
        {"{\"tolerance\": -9223372036854775808}", limits_low},
        {"{\"tolerance\": 9223372036854775807}", limits_high},
        {"{\"tolerance\": -45}", limits_low},
        {"{\"tolerance\": -1}", limits_low},
        {"{\"tolerance\": 0}", limits_low},
        {"{\"tolerance\": 45}", in_range},
        {"{\"tolerance\": 120}", limits_high},
        {"{\"tolerance\": 121}", limits_high},
        {"{\"english\": true, \"log_path\": \"log.adi\", \"background_path\": null, \"theme\": \"Bosco\"}", reordered},
        {"{\"lotw_password\": \"vecchia\"}", old_password},
        // What an unknown key holds does not matter, equal keys inside it included.
        {"{\"zz\": {\"a\": 1, \"a\": 2}, \"my_call\": \"IK2ABC\"}", call_only},
        {"{\"extra\": [{\"a\": 1}, {\"b\": 1, \"b\": 2}], \"my_call\": \"IK2ABC\"}", call_only},
        {"\xEF\xBB\xBF{\"my_call\": \"IK2ABC\"}", call_only},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.json));
        EXPECT_EQ(settings_from_json(c.json), c.expected);
    }
    // A missing key takes its default.
    const auto only_call = settings_from_json("{\"my_call\": \"IK2ABC\"}");
    ASSERT_TRUE(only_call);
    // The defaults are spelled out here: a comparison with Settings{} would not notice if one of
    // them changed.
    EXPECT_EQ(only_call->tolerance, 30);
    EXPECT_EQ(only_call->theme, card::Theme::Notte);
    EXPECT_EQ(only_call->log_path, std::nullopt);
}

TEST_F(NoStore, LoadGivesDefaultsForMissingOrInvalidFiles) {
    // Nothing has been written yet, so this is the case of a missing file.
    EXPECT_EQ(load_settings(), Settings{});
    for (std::string_view bad : {"{\"tolerance\": 30.5}", "{\"theme\": \"Nebbia\"}", "{{{", "\xff\xfe"}) {
        put_file(bad);
        EXPECT_EQ(load_settings(), Settings{});
    }
    put_file("{\"my_call\": \"IK2ABC\", \"unknown\": 1}");
    // A good file is read normally right after rejected ones, and its unknown key is ignored.
    EXPECT_EQ(load_settings().my_call, "IK2ABC");
}

// Windows always has its credential store: these two are about a system without one.
#ifndef _WIN32
TEST_F(NoStore, SaveWritesTheExactBytesAndNeverThePassword) {
    store_settings(Settings{});
    EXPECT_EQ(file_bytes(), default_bytes);

    struct Case {
        bool remember;
        std::string password;
    };
    // Remembering on and off, each with and without a password: none of the four may put a
    // password in the file. The two texts occur nowhere else in the record, so finding one would
    // mean a leak.
    const Case cases[] = {{true, "pw-one"}, {false, "pw-two"}, {true, ""}, {false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        Settings s = full_record();
        s.remember_password = c.remember;
        s.lotw_password = c.password;
        store_settings(s);
        const std::string bytes = file_bytes();
        EXPECT_NE(bytes.find("\"lotw_password\": \"\","), std::string::npos);
        // An empty string is found at position 0 of any text, so the search makes sense only for a
        // real password.
        if (!c.password.empty()) {
            EXPECT_EQ(bytes.find(c.password), std::string::npos);
        }
        // Without a store the password is gone at the next start.
        Settings expected = s;
        expected.lotw_password.clear();
        EXPECT_EQ(load_settings(), expected);
    }
    // Nothing else lands in the folder (no stray temporary files).
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(home.data()))
        names.push_back(files::utf8(e.path().filename()));
    // The whole listing is compared, so a leftover file of any name would be noticed.
    EXPECT_EQ(names, std::vector<std::string>{"impostazioni.json"});
}

TEST_F(NoStore, OldFilePasswordIsUsedThenLeavesTheFile) {
    // The result is the same whether or not the password is to be remembered. The first load takes
    // "vecchia" from the file, the save writes the field empty, and with no store to hold it the
    // second load finds nothing.
    for (bool remember : {true, false}) {
        put_file(R"({"lotw_user": "ik2abc", "lotw_password": "vecchia", "remember_password": )"s +
                 (remember ? "true" : "false") + "}");
        const Settings s = load_settings();
        EXPECT_EQ(s.lotw_password, "vecchia");
        store_settings(s);
        EXPECT_EQ(file_bytes().find("vecchia"), std::string::npos);
        EXPECT_EQ(load_settings().lotw_password, "");
    }
}
#endif

// A station log with a Latin-1 name: every setting of the run is saved, and read back.
TEST_F(NoStore, SettingsWithAPathWithoutUtf8AreSaved) {
    for (const auto& path : paths_without_utf8()) {
        Settings s = full_record();
        s.log_path = path;
        s.remember_password = false;  // the password is another test's matter (Windows has a store)
        // The result is checked because one unwritable path would otherwise cost the user every
        // other setting of the record.
        ASSERT_TRUE(store_settings(s));
        Settings expected = s;
        expected.lotw_password.clear();
        EXPECT_EQ(load_settings(), expected);
    }
}

// A save that cannot be made says so, and the previous file stays.
TEST_F(NoStore, AFailedSerialisationIsReportedAndKeepsThePreviousFile) {
    // A good file goes in first, so that there is something to lose.
    store_settings(full_record());
    Settings bad = full_record();
    bad.my_qth = "Citt\xe0";  // no field the program fills holds such text, but a save must not lie
    TestShell shell;
    App app(shell, bad);
    expect_save_reported(app);
    // The record that could not be turned into JSON has left the earlier bytes untouched, not
    // emptied or cut short.
    EXPECT_EQ(file_bytes(), full_bytes);
}

#ifndef _WIN32
TEST_F(NoStore, CredentialStoreFailsQuietly) {
    // Each call has to return a failure, without throwing or waiting for a bus that is not there.
    EXPECT_FALSE(credential_store::save("ik2abc", "segreto"));
    const auto loaded = credential_store::load("ik2abc");
    EXPECT_FALSE(loaded);
    // The reason may be shown or logged, so it must not contain the password.
    EXPECT_EQ(loaded.error().find("segreto"), std::string::npos);
    EXPECT_FALSE(credential_store::clear());
    // No bus named and none at the standard place: GIO must not try to start one.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The pointer tells an unset variable from an empty one when it is restored below, and the
    // copy keeps the text valid across setenv. Until then the runtime folder is the temporary
    // home, which has no bus socket.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_runtime = runtime ? runtime : "";
    ::setenv("XDG_RUNTIME_DIR", home.dir.c_str(), 1);
    EXPECT_FALSE(credential_store::save("ik2abc", "segreto"));
    EXPECT_FALSE(credential_store::load("ik2abc"));
    if (runtime)
        ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}
#endif

TEST_F(NoStore, AppSavesUnlessTheRunMustNot) {
    put_file("{\"my_call\": \"BEFORE\"}");
    TestShell shell;
    App app(shell, full_record());
    // The flag has to stop both ways of writing, the explicit save and the one at exit.
    app.no_save = true;
    app.save_settings();
    app.on_exit();
    EXPECT_EQ(file_bytes(), "{\"my_call\": \"BEFORE\"}");
    // The same App writes as soon as the flag is cleared, so it was the flag that held the file
    // back and not some other failure.
    app.no_save = false;
    app.save_settings();
    EXPECT_EQ(file_bytes(), full_bytes);
}

// A rejected file is kept beside before anything writes over it, and the start says so.
TEST_F(NoStore, RejectedFileIsKeptBeside) {
    const auto older = home.data() / "impostazioni.json.non-valido";  // as kept by earlier versions
    // Numbering starts at 1 even though an unnumbered copy is already there.
    const auto kept_path = home.data() / "impostazioni.json.non-valido-1";
    const std::string damaged = "{\"my_call\": \"IK2ABC\", \"my_name\": \"Ma";
    std::filesystem::create_directories(home.data());
    ASSERT_TRUE(files::write(older, "an older damaged file"));
    put_file(damaged);
    // This state links the load to the App: load_settings() records where the copy went, and the
    // App uses it to word the message and to decide whether the damaged file may be replaced.
    SettingsState state;
    EXPECT_EQ(load_settings(&state), Settings{});
    EXPECT_EQ(state.kept, kept_path);
    EXPECT_EQ(files::read(kept_path).value(), damaged);
    EXPECT_EQ(files::read(older).value(), "an older damaged file") << "an earlier copy is not written over";

    TestShell shell;
    for (const bool english : {false, true}) {
        lang::set_english(english);
        App app(shell, Settings{});
        app.settings_state = state;
        app.report_rejected_settings();
        EXPECT_TRUE(app.status_is_error);
        // The message names the copy, so the user can find the old settings. The format is picked
        // at run time by language, hence fmt::runtime.
        EXPECT_EQ(
            app.status_text,
            fmt::format(fmt::runtime(english ? "Settings unreadable: using defaults (copy kept in {})"
                                             : "Impostazioni illeggibili: uso i valori predefiniti (copia in {})"),
                        kept_path.string()));
        // The copy exists, so the save may now replace the damaged file with the defaults.
        app.save_settings();
        EXPECT_EQ(file_bytes(), default_bytes);
        EXPECT_EQ(files::read(kept_path).value(), damaged) << "the copy stays";
    }
    lang::set_english(false);

    // A good file is not copied.
    std::filesystem::remove(kept_path);
    // The file now holds the default bytes from the save above. The copy was removed first, so
    // name number 1 is free and a needless copy would show up there.
    SettingsState fine;
    load_settings(&fine);
    EXPECT_FALSE(fine.kept);
    EXPECT_FALSE(std::filesystem::exists(kept_path));
}

// Each damaged file gets a copy of its own, numbered; the last three are kept.
TEST_F(NoStore, DamagedCopiesAreNumberedAndTheLastThreeKept) {
    std::filesystem::create_directories(home.data());
    // The unnumbered copy counts as the oldest and is gone at the end, like numbers 1 and 2.
    ASSERT_TRUE(files::write(home.data() / "impostazioni.json.non-valido", "kept by an earlier version"));
    const auto copy = [&](int n) { return home.data() / ("impostazioni.json.non-valido-" + std::to_string(n)); };
    for (int n = 1; n <= 5; ++n) {
        // The closing brace is left out on purpose: with it this would be a valid file holding
        // just an unknown key. The number makes each damaged file distinct.
        const std::string damaged = "{\"damaged\": " + std::to_string(n);
        put_file(damaged);
        SettingsState state;
        load_settings(&state);
        // The numbers keep rising: the fifth damaged file becomes number 5, and the names of
        // dropped copies are not used again.
        EXPECT_EQ(state.kept, copy(n));
        EXPECT_EQ(files::read(copy(n)).value(), damaged);
        // Saving with the state of the load completes a normal run: damaged file found, copy kept,
        // good file written. The next round damages it again.
        ASSERT_TRUE(store_settings(Settings{}, &state));
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(home.data()))
        names.push_back(files::utf8(e.path().filename()));
    // The order of a directory listing is unspecified, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"impostazioni.json", "impostazioni.json.non-valido-3",
                                               "impostazioni.json.non-valido-4", "impostazioni.json.non-valido-5"}));
    // The contents show that the survivors are the original copies of rounds 3 to 5 and were not
    // renumbered.
    for (int n = 3; n <= 5; ++n) EXPECT_EQ(files::read(copy(n)).value(), "{\"damaged\": " + std::to_string(n));
}

TEST_F(NoStore, RejectedFileThatCannotBeKeptIsNotWrittenOver) {
    const auto kept_path = home.data() / "impostazioni.json.non-valido-1";
    // A folder that is not empty stands where the copy should go, so the copy cannot be written.
    std::filesystem::create_directories(kept_path / "blocked");
    put_file("{{{");
    SettingsState state;
    load_settings(&state);
    EXPECT_FALSE(state.kept);
    TestShell shell;
    App app(shell, Settings{});
    app.settings_state = state;
    app.report_rejected_settings();
    // With no copy there is no place to name, so the start stays silent and the trouble is
    // reported by the save.
    EXPECT_FALSE(app.status_text);
    app.save_settings();
    EXPECT_TRUE(app.status_is_error);
    ASSERT_TRUE(app.status_text);
    // The error names the copy, not the settings file, because the copy is the step that failed.
    // The text is Italian, as English has not been switched on here.
    EXPECT_EQ(app.status_text->rfind("Impossibile salvare impostazioni.json.non-valido-1: ", 0), 0u)
        << *app.status_text;
    // The damaged bytes are the only ones left of the user's settings, so the save has to give up
    // before touching them.
    EXPECT_EQ(file_bytes(), "{{{");
}

TEST_F(NoStore, FailedSaveIsReported) {
    // A folder that is not empty takes the place of the settings file, so no file can be put under
    // that name and the save must fail.
    std::filesystem::create_directories(home.data() / "impostazioni.json" / "blocked");
    TestShell shell;
    App app(shell, full_record());
    expect_save_reported(app);
    // A save that goes through a temporary file has to remove it on failure too.
    for (const auto& e : std::filesystem::directory_iterator(home.data()))
        EXPECT_EQ(e.path().filename(), "impostazioni.json") << "no temporary file left";
}

// Once a save works again, its red error leaves the status line.
TEST_F(NoStore, ASaveThatWorksAgainClearsItsError) {
    const auto blocked = home.data() / "impostazioni.json" / "blocked";
    std::filesystem::create_directories(blocked);
    TestShell shell;
    App app(shell, full_record());
    // Each round fails a save, clears the way, saves again and blocks the name for the next round.
    // Both languages are run because the texts differ and the App still has to know its own error.
    for (const bool english : {false, true}) {
        lang::set_english(english);
        app.save_settings();
        ASSERT_TRUE(app.status_is_error);
        std::filesystem::remove_all(home.data() / "impostazioni.json");
        app.save_settings();
        EXPECT_FALSE(app.status_is_error);
        EXPECT_EQ(app.status_text, english ? "Settings saved" : "Impostazioni salvate");
        EXPECT_EQ(file_bytes(), full_bytes);
        // The saved file must go first, since a folder cannot be created where a file of the same
        // name stands.
        std::filesystem::remove(home.data() / "impostazioni.json");
        std::filesystem::create_directories(blocked);
    }
    lang::set_english(false);
    // A save that works while another message is shown leaves that message alone.
    std::filesystem::remove_all(home.data() / "impostazioni.json");
    // This message is red as well, so the colour alone must not be enough for a good save to clear
    // it: only an error from saving is replaced.
    app.set_status("Unreadable image", true);
    app.save_settings();
    EXPECT_EQ(app.status_text, "Unreadable image");
    // The same holds for an ordinary message: "Settings saved" appears only in place of an earlier
    // save error.
    app.set_status("Table exported", false);
    app.save_settings();
    EXPECT_EQ(app.status_text, "Table exported");
}

#ifndef _WIN32  // Windows always has its credential store
TEST_F(NoStore, UnansweredStoreIsNotKnown) {
    // A user name and the wish to remember the password, but none in the file: the password could
    // only come from the store.
    put_file(R"({"lotw_user": "ik2abc", "remember_password": true})");
    SettingsState state;
    EXPECT_EQ(load_settings(&state).lotw_password, "");
    // An empty password can mean that none is stored or that the store gave no answer. This flag
    // keeps the two apart, and here it must say that the answer is not known.
    EXPECT_FALSE(state.store_known);
    EXPECT_EQ(state.start_password, "");
}
#endif

}  // namespace
