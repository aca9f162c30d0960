// App::load_demo on a real App with a temporary data directory.
#include <gtest/gtest.h>

#include "core/lang.hpp"
#include "test_shell.hpp"

namespace {

// Loads the sample data into an App and checks the names, counts and rows that result, in both
// languages and after a second load. Both tests call load_demo and then recompute before they read
// the outcome. LangScope remembers the language when it is built and puts it back when destroyed,
// so a language set in one pass does not leak into the next.
struct LangScope {
    bool before = lang::is_en();
    ~LangScope() { lang::set_english(before); }
};

// Flattens each row, with its notes, into one string, so that two results can be compared with ==
// and a failure prints readable text. A side without a record shows as "-".
std::vector<std::string> row_texts(const App& app) {
    std::vector<std::string> out;
    for (const auto& r : app.outcome.rows) {
        std::string s =
            fmt::format("{}/{} {} {}", r.log ? std::to_string(*r.log) : "-", r.lotw ? std::to_string(*r.lotw) : "-",
                        static_cast<int>(r.status.value), r.new_confirmation);
        for (const auto& n : app.outcome.notes(r)) s += " | " + n;
        out.push_back(s);
    }
    return out;
}

TEST(AppDemo, InstallsTheSampleDataInEitherLanguage) {
    struct Case {
        bool en;
        const char* log_name;
        const char* summary;
    };
    const Case cases[] = {
        {false, "Log di esempio", "10 record (8 confermati) — dati di esempio"},
        {true, "Sample log", "10 records (8 confirmed) — sample data"},
    };
    for (const Case& c : cases) {
        // Declared first and so destroyed last: the language is restored only after the App is
        // gone.
        LangScope scope;
        lang::set_english(c.en);
        TempHome home;
        TestShell shell;
        Settings settings;
        settings.log_path = "/nowhere/station.adi";
        App app(shell, settings);
        app.load_demo();
        app.recompute();
        EXPECT_TRUE(app.settings.use_demo);
        // The demo must leave the user's own log path as it was.
        EXPECT_EQ(app.settings.log_path, settings.log_path);
        EXPECT_EQ(app.log.size(), 11u);
        EXPECT_EQ(app.lotw.size(), 10u);
        EXPECT_EQ(app.log_name, c.log_name);
        EXPECT_EQ(app.lotw_summary, c.summary);
        EXPECT_EQ(app.outcome.rows.size(), 13u);
        EXPECT_EQ(app.outcome.new_confirmations, 6u);
        EXPECT_EQ(app.awards.dxcc.entries.size(), 11u);  // the report's ten and one log-only call's
        EXPECT_EQ(app.visible.size(), 13u);
        // Sample data never start an incremental download.
        EXPECT_FALSE(app.latest_known_confirmation().has_value());
        EXPECT_FALSE(std::filesystem::exists(home.data() / "lotw_ultimo_download.adi"));
    }
}

TEST(AppDemo, LoadingTwiceGivesTheSameRows) {
    TempHome home;
    TestShell shell;
    App app(shell, Settings{});
    app.load_demo();
    app.recompute();
    const auto first = row_texts(app);
    app.load_demo();
    app.recompute();
    EXPECT_EQ(app.log.size(), 11u);
    EXPECT_EQ(app.lotw.size(), 10u);
    EXPECT_EQ(row_texts(app), first);
    // Without this, two empty results would pass as equal.
    EXPECT_EQ(first.size(), 13u);
}

}  // namespace
