// `mota-lotw check`: its outputs on a real WSJT-X log and a LoTW report of the same station,
// its errors, its exports against the window's, and runs of the program itself under an
// empty environment that must leave the data folder as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/check.hpp"
#include "core/adif.hpp"
#include "core/lang.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "test_shell.hpp"

namespace fs = std::filesystem;

namespace {

fs::path data_file(std::string_view name) { return test_data_dir() / name; }

std::string read_all(std::FILE* f) {
    std::string out;
    std::rewind(f);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    return out;
}

struct CheckRun {
    int status = -1;
    std::string out, err;
};

// The check in this process, as main runs it.
CheckRun check(std::vector<std::string> args) {
    const std::vector<std::string_view> views(args.begin(), args.end());
    // Files of their own rather than tmpfile(), which wants the root folder on Windows.
    const fs::path base = fs::temp_directory_path() / ("mota-check-" + std::to_string(std::random_device()()));
    std::FILE* out = std::fopen(files::utf8(base).append(".out").c_str(), "w+b");
    std::FILE* err = std::fopen(files::utf8(base).append(".err").c_str(), "w+b");
    CheckRun r;
    r.status = run_check(views, out, err);
    r.out = read_all(out);
    r.err = read_all(err);
    std::fclose(out);
    std::fclose(err);
    fs::remove(files::utf8(base).append(".out"));
    fs::remove(files::utf8(base).append(".err"));
    lang::set_english(false);
    return r;
}

std::string path_text(const fs::path& p) { return files::utf8(p); }

// Every file under a folder with its bytes: what a run may not change.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out[files::utf8(it->path())] = it->is_regular_file() ? files::read(it->path()).value() : "<dir>";
    return out;
}

TEST(Check, SummaryAndCountsInTheInterfaceLanguage) {
    const std::string kLog = path_text(data_file("wsjtx_log.adi"));
    const std::string kReport = path_text(data_file("wsjtx_lotw_report.adi"));
    TempHome home;
    CheckRun r = check({kLog, kReport});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "wsjtx_log.adi: 12 QSO · LoTW: 6 record (5 confermati) — da file\n"
              "Tutti: 13\nConfermato: 4\nIn attesa: 1\nNon su LoTW: 7\nSolo su LoTW: 1\n");
    EXPECT_EQ(r.err, "");
    r = check({kLog, kReport, "--en"});
    EXPECT_EQ(r.out,
              "wsjtx_log.adi: 12 QSOs · LoTW: 6 records (5 confirmed) — from file\n"
              "All: 13\nConfirmed: 4\nPending: 1\nNot on LoTW: 7\nOnly on LoTW: 1\n");
    // The settings' language too; and their tolerance, unless the option says otherwise.
    Settings s;
    s.english = true;
    s.tolerance = 0;
    fs::create_directories(home.data());
    ASSERT_TRUE(files::write(home.data() / "impostazioni.json", settings_to_json(s).value()));
    r = check({kLog, kReport});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "wsjtx_log.adi: 12 QSOs · LoTW: 6 records (5 confirmed) — from file");
    EXPECT_NE(r.out.find("Confirmed: 4\n"), std::string::npos);
}

TEST(Check, JsonOfAWsjtxLogWithoutCountries) {
    const std::string kLog = path_text(data_file("wsjtx_log.adi"));
    const std::string kReport = path_text(data_file("wsjtx_lotw_report.adi"));
    TempHome home;
    const CheckRun r = check({kLog, kReport, "--json", "--en"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["counts"], nlohmann::json::parse(R"({"all":13,"confirmed":4,"pending":1,"not_on_lotw":7,
                                                      "only_on_lotw":1})"));
    // The log has no DXCC, COUNTRY or CQZ: its calls give them.
    EXPECT_EQ(doc["awards"], nlohmann::json::parse(R"({"DXCC":{"confirmed":3,"worked":3},
        "WAZ":{"confirmed":3,"worked":4},"WAS":{"confirmed":2,"worked":2},"5BDXCC":{"confirmed":5,"worked":7}})"));
    const auto& rows = doc["rows"];
    ASSERT_EQ(rows.size(), 13u);
    // Newest first, as the table.
    EXPECT_EQ(rows[0], nlohmann::json::parse(R"({"status":"not_on_lotw","call":"W1AW/0","date":"20230419",
        "time":"204730","band":"20m","mode":"FT8","country":"UNITED STATES OF AMERICA","dxcc":291,"cqz":4,
        "notes":[]})"));
    EXPECT_EQ(rows[1]["call"], "VE5RAC");
    EXPECT_EQ(rows[1]["notes"], nlohmann::json::parse(R"(["★ New confirmation: add it to your log"])"));
    EXPECT_EQ(rows[2]["status"], "only_on_lotw");
    EXPECT_EQ(rows[2]["country"], "JAPAN");
    EXPECT_EQ(rows[2]["cqz"], 25);
    std::map<std::string, std::pair<std::string, int>> by_call;
    for (const auto& row : rows) by_call[row["call"]] = {row["country"], row["cqz"]};
    // KG4 with three letters is the United States; VA3 is Canada; area 4 of the US is zone 5.
    EXPECT_EQ(by_call["KG4LKY"], (std::pair<std::string, int>{"UNITED STATES OF AMERICA", 5}));
    EXPECT_EQ(by_call["VA3MJR"], (std::pair<std::string, int>{"CANADA", 4}));
    EXPECT_EQ(by_call["K6JGV"], (std::pair<std::string, int>{"UNITED STATES OF AMERICA", 3}));
}

// Exports of many kinds of logging programs, cut to a few records each: every record read,
// with its band, mode, date, time and entity, whatever the tags' case, types, layout or header.
TEST(Check, LogsOfManyKindsOfProgram) {
    const struct {
        const char* file;
        std::vector<std::string> rows;  // call date time band mode country dxcc cqz, newest first
    } cases[] = {
        {"contest_logger.adi",
         {"K1TST 20250920 133844 20m SSB UNITED STATES OF AMERICA 291 5",
          "K5UTF 20250901 050000 40m FT8 UNITED STATES OF AMERICA 291 4",
          "K1ISO 20250901 010001 40m SSB UNITED STATES OF AMERICA 291 5"}},
        // SUBMODE USB under SSB, and application fields of JSON text.
        {"general_logger_json_fields.adi",
         {"ZP5DA 20250921 131916 12m SSB Paraguay 132 11",
          "K1TST 20250921 131423 15m SSB United States Of America 291 5"}},
        // Lower-case tags over several lines; a record without band, with DXCC 0 (no entity).
        {"desktop_logger_lowercase.adi",
         {"K1TST 20250920 195756  AM UNITED STATES OF AMERICA null 5",
          "K1ISO 20250901 010000 40m SSB United States 291 5"}},
        // An indented header, a field a line, times of four digits.
        {"online_logbook.adi",
         {"DO6JJ 20250919 131100 40m SSB Germany 230 14", "K1ISO 20250901 010000 40m SSB United States 291 5"}},
        {"mixed_case_tags.adi",
         {"ZP5DA 20250921 141200 40m SSB Paraguay 132 11", "K5UTF 20250901 050000 40m FT8 USA 291 4"}},
        // Tabs between fields, type indicators, an empty BAND and a frequency of no band.
        {"tabs_and_type_indicators.adi",
         {"K1TST 20250927 105900  SSB UNITED STATES OF AMERICA 291 5",
          "K5UTF 20250901 050000 40m FT8 UNITED STATES OF AMERICA 291 4"}},
        // No BAND at all: the frequency gives it, whole megahertz too.
        {"frequency_without_band.adi",
         {"CE6UBP 20150307 004000 10m JT65A CHILE 112 12",
          "AF7OI 20150305 235900 20m PSK31 UNITED STATES OF AMERICA 291 3",
          "K6KQV 20150214 193700 10m PSK31 UNITED STATES OF AMERICA 291 3",
          "W6NEV 20150131 202000 2m FM UNITED STATES OF AMERICA 291 3"}},
    };
    TempHome home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const CheckRun r = check({path_text(data_file("producers") / c.file), "--json", "--en"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto doc = nlohmann::json::parse(r.out);
        std::vector<std::string> rows;
        for (const auto& row : doc["rows"])
            rows.push_back(fmt::format("{} {} {} {} {} {} {} {}", row["call"].get<std::string>(),
                                       row["date"].get<std::string>(), row["time"].get<std::string>(),
                                       row["band"].get<std::string>(), row["mode"].get<std::string>(),
                                       row["country"].get<std::string>(), row["dxcc"].dump(), row["cqz"].dump()));
        EXPECT_EQ(rows, c.rows);
    }
}

// A log converted by a log editor against LoTW's answer to a confirmations query (values
// followed by LoTW's comments), and LoTW's answer when nothing more was confirmed.
TEST(Check, ConfirmationsOnlyReportAndTheAnswerWithNothingNew) {
    TempHome home;
    const std::string log = path_text(data_file("producers") / "converter_log.adi");
    const fs::path exported = home.dir / "new.adi";
    CheckRun r = check({log, path_text(data_file("producers") / "lotw_confirmations.adi"), "--json", "--en",
                        "--export-new", path_text(exported)});
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["counts"], nlohmann::json::parse(R"({"all":6,"confirmed":1,"pending":0,"not_on_lotw":4,
                                                      "only_on_lotw":1})"));
    std::map<std::string, std::string> status;
    for (const auto& row : doc["rows"]) status[row["call"].get<std::string>()] += row["status"].get<std::string>();
    EXPECT_EQ(status["SA0POW"], "confirmed");
    EXPECT_EQ(status["EC3A"], "only_on_lotw");     // LoTW's call without the log's /QRP
    EXPECT_EQ(status["EC3A/QRP"], "not_on_lotw");  // twelve days earlier
    EXPECT_EQ(status["IK4LZH"], "not_on_lotwnot_on_lotw");
    const auto written = adif::parse(files::read(exported).value());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].call(), "SA0POW");
    EXPECT_EQ(written[0].get("LOTW_QSL_RCVD"), "Y");
    EXPECT_EQ(written[0].get("LOTW_QSLRDATE"), "20221205");

    r = check({log, path_text(data_file("producers") / "lotw_nothing_matched.adi"), "--en"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "converter_log.adi: 5 QSOs · LoTW: 0 records (0 confirmed) — from file");
}

TEST(Check, WithoutAReportTheCachedOneIsReadAndLeftAlone) {
    const std::string kLog = path_text(data_file("wsjtx_log.adi"));
    const std::string kReport = path_text(data_file("wsjtx_lotw_report.adi"));
    TempHome home;
    fs::create_directories(home.data());
    ASSERT_TRUE(files::write(lotw_cache_file(home.data()), files::read(data_file("wsjtx_lotw_report.adi")).value()));
    const auto before = snapshot(home.dir);
    const CheckRun r = check({kLog, "--en"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "wsjtx_log.adi: 12 QSOs · LoTW: 6 records (5 confirmed) — last saved download");
    EXPECT_EQ(snapshot(home.dir), before);
    // No data folder at all: no report, and still no folder afterwards.
    TempHome empty;
    const CheckRun bare = check({kLog, "--en"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(bare.out.substr(0, bare.out.find('\n')), "wsjtx_log.adi: 12 QSOs · LoTW: no report");
    EXPECT_FALSE(fs::exists(empty.data()));
}

TEST(Check, BadInputsAndOptions) {
    const std::string kLog = path_text(data_file("wsjtx_log.adi"));
    const std::string kReport = path_text(data_file("wsjtx_lotw_report.adi"));
    TempHome home;
    const auto dir = home.dir;
    ASSERT_TRUE(files::write(dir / "photo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
    const std::string photo = path_text(dir / "photo.png");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "Error: no station log given: mota-lotw check LOG [REPORT] [options]\n"},
        {{"--json"}, "Error: no station log given: mota-lotw check LOG [REPORT] [options]\n"},
        {{kLog, kReport, "extra"}, "Error: one argument too many: extra\n"},
        {{kLog, "--tolerance"}, "Error: --tolerance needs a value\n"},
        {{kLog, "--tolerance", "121"}, "Error: the tolerance is 0 to 120 minutes: 121\n"},
        {{kLog, "--tolerance", "-1"}, "Error: the tolerance is 0 to 120 minutes: -1\n"},
        {{kLog, "--tolerance", "5m"}, "Error: the tolerance is 0 to 120 minutes: 5m\n"},
        {{kLog, "--export-csv"}, "Error: --export-csv needs a value\n"},
        {{kLog, "--export-new", "--json"}, "Error: --export-new needs a value\n"},
        {{kLog, "--verbose"}, "Error: unknown option: --verbose\n"},
        {{photo}, "Error: No ADIF contacts in photo.png\n"},
        {{kLog, photo}, "Error: This file is not a LoTW report: photo.png\n"},
        {{kLog, kLog}, "Error: This file is not a LoTW report: wsjtx_log.adi\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--en"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CheckRun r = check(args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // Files that are not there, or are folders: each error names its file.
    const std::string gone = path_text(dir / "gone.adi"), folder = path_text(dir);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } unreadable[] = {
        {{gone}, "Error: Cannot open the log: gone.adi: "},
        {{folder}, "Error: Cannot open the log: " + files::utf8(dir.filename()) + ": "},
        {{kLog, gone}, "Error: Cannot open the file: gone.adi: "},
        {{kLog, folder}, "Error: Cannot open the file: " + files::utf8(dir.filename()) + ": "},
    };
    for (const auto& c : unreadable) {
        std::vector<std::string> args{"--en"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CheckRun r = check(args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // In Italian by default.
    EXPECT_EQ(check({photo}).err, "Error: Nessun QSO ADIF in photo.png\n");
    EXPECT_FALSE(fs::exists(home.data()));
}

TEST(Check, TheToleranceDecidesThePairs) {
    const std::string kLog = path_text(data_file("wsjtx_log.adi"));
    const std::string kReport = path_text(data_file("wsjtx_lotw_report.adi"));
    TempHome home;
    ASSERT_TRUE(files::write(home.dir / "log.adi",
                             "<eoh><CALL:5>K1ABC<BAND:3>20m<MODE:3>FT8<QSO_DATE:8>20240101"
                             "<TIME_ON:4>1000<EOR>"));
    ASSERT_TRUE(files::write(home.dir / "lotw.adi",
                             "<PROGRAMID:4>LoTW<eoh><CALL:5>K1ABC<BAND:3>20M<MODE:3>FT8"
                             "<QSO_DATE:8>20240101<TIME_ON:6>104000<QSL_RCVD:1>Y<EOR>"));
    const std::string log = path_text(home.dir / "log.adi"), lotw = path_text(home.dir / "lotw.adi");
    EXPECT_NE(check({log, lotw, "--en"}).out.find("Only on LoTW: 1\n"), std::string::npos);  // 30 minutes
    EXPECT_NE(check({log, lotw, "--en", "--tolerance", "40"}).out.find("Confirmed: 1\n"), std::string::npos);
}

// Pending rows say when their station last uploaded to LoTW, from the data folder's
// activity list (left as it is); without a list that reads whole they say nothing of it.
TEST(Check, PendingRowsCarryTheirStationsLastUpload) {
    TempHome home;
    std::string log = "<eoh>", report = "<PROGRAMID:4>LoTW<eoh>";
    const struct {
        std::string call, day, rcvd;
    } contacts[] = {{"K1ABC", "01", "N"}, {"EA8/IU1KQ/P", "02", "N"}, {"W9XYZ", "03", "N"}, {"N0NE", "04", "Y"}};
    for (const auto& c : contacts) {
        const std::string common = fmt::format("<CALL:{}>{}<BAND:3>20m<MODE:3>FT8<QSO_DATE:8>202401{}<TIME_ON:4>1000",
                                               c.call.size(), c.call, c.day);
        log += common + "<EOR>";
        report += common + "<QSL_RCVD:1>" + c.rcvd + "<EOR>";
    }
    ASSERT_TRUE(files::write(home.dir / "log.adi", log));
    ASSERT_TRUE(files::write(home.dir / "lotw.adi", report));
    const std::vector<std::string> args{path_text(home.dir / "log.adi"), path_text(home.dir / "lotw.adi"), "--json"};
    auto uploads = [](const CheckRun& r) {
        std::vector<std::string> out;
        const auto doc = nlohmann::json::parse(r.out);
        for (const auto& row : doc["rows"])
            out.push_back(row.contains("lotw_last_upload") ? row["lotw_last_upload"].dump() : "-");
        return out;
    };
    // Newest first: N0NE is confirmed, W9XYZ never uploaded, IU1KQ is found by its home call.
    fs::create_directories(home.data());
    ASSERT_TRUE(files::write(activity_file(home.data()),
                             "\xEF\xBB\xBFk1abc,2024-05-01,10:00:00\r\nIU1KQ,2023-11-30,08:00:00\r\n"
                             "N0NE,2024-01-01,00:00:00\r\nK1ABC,2022-01-01,00:00:00\r\n"));
    const auto before = snapshot(home.dir);
    CheckRun r = check(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(uploads(r), (std::vector<std::string>{"-", "null", "\"2023-11-30\"", "\"2024-05-01\""}));
    EXPECT_EQ(snapshot(home.dir), before);

    // A cut list is left out, and said so.
    ASSERT_TRUE(files::write(activity_file(home.data()), "K1ABC,2024-05-01,10:00:00\nIU1KQ,2023-1"));
    r = check({args[0], args[1], "--json", "--en"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("Saved LoTW activity list not valid, ignored: ")) << r.err;
    EXPECT_EQ(uploads(r), (std::vector<std::string>{"-", "-", "-", "-"}));
    // No list at all: nothing said.
    fs::remove(activity_file(home.data()));
    r = check(args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(uploads(r), (std::vector<std::string>{"-", "-", "-", "-"}));
}

// The three exports: the bytes the window writes for the same data, never over the log.
TEST(Check, ExportsWriteTheWindowsBytes) {
    const std::string kLog = path_text(data_file("wsjtx_log.adi"));
    const std::string kReport = path_text(data_file("wsjtx_lotw_report.adi"));
    TempHome home;
    const fs::path mine = home.dir / "check", window = home.dir / "window";
    fs::create_directories(mine);
    fs::create_directories(window);
    const CheckRun r = check({kLog, kReport, "--export-new", path_text(mine / "new.adi"), "--export-missing",
                              path_text(mine / "missing.adi"), "--export-csv", path_text(mine / "table.csv")});
    ASSERT_EQ(r.status, 0) << r.err;

    TestShell shell;
    App app(shell, Settings{});
    ASSERT_TRUE(app.load_log(data_file("wsjtx_log.adi"), false));
    app.set_lotw(files::read(data_file("wsjtx_lotw_report.adi")).value(), "da file");
    app.refresh();
    app.export_new_confirmations(window / "new.adi");
    app.export_not_on_lotw(window / "missing.adi");
    app.export_table(window / "table.csv");
    for (const char* name : {"new.adi", "missing.adi", "table.csv"}) {
        SCOPED_TRACE(name);
        const auto a = files::read(mine / name), b = files::read(window / name);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a.value(), b.value());
    }
    EXPECT_NE(files::read(mine / "new.adi").value().find("<CALL:6>VA3BXG"), std::string::npos);

    // The station log is never written over, however the path is spelled.
    TempHome other;
    ASSERT_TRUE(files::write(other.dir / "log.adi", files::read(data_file("wsjtx_log.adi")).value()));
    const std::string before = files::read(other.dir / "log.adi").value();
    const CheckRun over = check({path_text(other.dir / "log.adi"), kReport, "--en", "--export-missing",
                                 path_text(other.dir / "." / "log.adi")});
    EXPECT_EQ(over.status, 2);
    EXPECT_EQ(over.err, "Error: log.adi: it is the station log, which is never overwritten\n");
    EXPECT_EQ(files::read(other.dir / "log.adi").value(), before);
    // An export that cannot be written fails the run, naming its file.
    const CheckRun lost = check({kLog, kReport, "--en", "--export-csv", path_text(other.dir / "gone" / "t.csv")});
    EXPECT_EQ(lost.status, 2);
    EXPECT_TRUE(lost.err.starts_with("Error: t.csv: ")) << lost.err;
    EXPECT_EQ(lost.out, "");
}

// Logs in Windows-1252 and logs whose lengths count characters come out as UTF-8 with
// lengths in bytes, every character kept.
TEST(Check, OldEncodingsAndCharacterCountsComeOutAsUtf8) {
    const std::string kLog = path_text(data_file("wsjtx_log.adi"));
    const std::string kReport = path_text(data_file("wsjtx_lotw_report.adi"));
    TempHome home;
    const fs::path out = home.dir / "missing.adi";
    CheckRun r = check({path_text(data_file("windows_1252.adi")), "--en", "--export-missing", path_text(out)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("\nAll")),
              "windows_1252.adi: 4 QSOs · LoTW: no report\nLog read as Windows-1252");
    std::string bytes = files::read(out).value();
    EXPECT_TRUE(bytes.starts_with(adif::write(std::vector<adif::Qso>{})));
    EXPECT_NE(bytes.find("<BAND:3>15M <CALL:6>SP9XYZ <MODE:3>FT8 <NAME:6>Lukasz <NOTES:19>“Piekny” sygnal "
                         "<QSO_DATE:8>20240312 <QTH:7>Kraków <TIME_ON:4>1630 <EOR>\n"),
              std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find("<NAME:10>Françoise <QSO_DATE:8>20240313 <QTH:9>Besançon "), std::string::npos) << bytes;
    // Read back, the export is UTF-8 as it stands.
    adif::ReadNotes notes;
    EXPECT_EQ(adif::parse(bytes, notes).size(), 2u);
    EXPECT_FALSE(notes.windows_1252);

    r = check({path_text(data_file("counted_characters.adi")), "--en", "--export-missing", path_text(out)});
    ASSERT_EQ(r.status, 0) << r.err;
    bytes = files::read(out).value();
    for (const char* field : {"<COMMENT:18>73 de Málaga 😀 ", "<NAME:12>Juán Muñoz ", "<QTH:10>El Cañón ",
                              "<NAME:6>Iñaki ", "<QTH:9>Asunción "})
        EXPECT_NE(bytes.find(field), std::string::npos) << field << " in " << bytes;
    // Written again from what it reads back, the same bytes.
    EXPECT_EQ(adif::write(adif::parse(bytes)), bytes);
}

// A log saved as "Unicode" by a Windows editor (UTF-16 with its mark) is read as its UTF-8 text.
TEST(Check, AUtf16LogReadsAsItsUtf8) {
    TempHome home;
    const std::string utf8 = files::read(data_file("wsjtx_log.adi")).value();
    std::string utf16 = "\xFF\xFE";
    for (const char32_t c : text::code_points(utf8)) {
        ASSERT_LT(c, 0x10000u);
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    const fs::path log = home.dir / "wsjtx_log.adi";
    ASSERT_TRUE(files::write(log, utf16));
    const std::string report = path_text(data_file("wsjtx_lotw_report.adi"));
    const CheckRun plain = check({path_text(data_file("wsjtx_log.adi")), report, "--en", "--json"});
    const CheckRun wide = check({path_text(log), report, "--en", "--json"});
    ASSERT_EQ(wide.status, 0) << wide.err;
    EXPECT_EQ(wide.out, plain.out);
}

TEST(Check, AReportIsKnownByItsHeaderOrItsFields) {
    // With LoTW's marks in its header or LoTW's fields in its records, and in an old encoding.
    const std::string kLog = path_text(data_file("wsjtx_log.adi"));
    const std::string record = "<CALL:5>K1ABC<BAND:3>20m<MODE:3>FT8<QSO_DATE:8>20240312<TIME_ON:4>1630";
    TempHome home;
    const struct {
        std::string text, first_lines;
    } cases[] = {
        {"<PROGRAMID:4>LoTW<eoh>" + record + "<QTH:4>Sj\xF6n<QSL_RCVD:1>Y<eor>",
         "LoTW: 1 records (1 confirmed) — from file\nLog read as Windows-1252"},
        {record + "<APP_LoTW_RXQSO:19>2024-03-12 17:00:00<eor>", "LoTW: 1 records (0 confirmed) — from file"},
        {record + "<QSL_RCVD:1>Y<eor>", "Error: This file is not a LoTW report: report.adi"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(files::write(home.dir / "report.adi", c.text));
        const CheckRun r = check({kLog, path_text(home.dir / "report.adi"), "--en"});
        const std::string said = r.status == 0 ? r.out.substr(0, r.out.find("\nAll")) : r.err;
        EXPECT_NE(said.find(c.first_lines), std::string::npos) << said;
    }
}

#ifndef _WIN32
// The program itself, with nothing in its environment but where the data folder is: no
// display, no home. It prints, and writes nothing.
TEST(Check, TheProgramRunsWithoutADisplayAndChangesNothing) {
    const std::string kLog = path_text(data_file("wsjtx_log.adi"));
    const std::string kReport = path_text(data_file("wsjtx_lotw_report.adi"));
    TempHome home;
    fs::create_directories(home.data());
    Settings s;
    s.english = true;
    ASSERT_TRUE(files::write(home.data() / "impostazioni.json", settings_to_json(s).value()));
    ASSERT_TRUE(files::write(lotw_cache_file(home.data()), files::read(data_file("wsjtx_lotw_report.adi")).value()));
    const auto before = snapshot(home.dir);
    const std::string out = (home.dir / "out.json").string();
    const std::string cmd = "cd '" + home.dir.string() + "' && env -i XDG_CONFIG_HOME='" + home.dir.string() + "' '" +
                            MOTA_EXE + "' check '" + kLog + "' --json >'" + out + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto doc = nlohmann::json::parse(files::read(out).value());
    EXPECT_EQ(doc["counts"]["confirmed"], 4);
    EXPECT_EQ(doc["rows"][1]["notes"][0], "★ New confirmation: add it to your log");
    fs::remove(out);
    EXPECT_EQ(snapshot(home.dir), before);

    // An empty home, and nothing else: no data folder is made, in the home or where it runs,
    // and the text is in the default language.
    TempHome bare;
    fs::create_directories(bare.dir / "home");
    fs::create_directories(bare.dir / "here");
    const std::string out2 = (bare.dir / "out.txt").string();
    const std::string cmd2 = "cd '" + bare.dir.string() + "/here' && env -i HOME='" + bare.dir.string() + "/home' '" +
                             MOTA_EXE + "' check '" + kLog + "' '" + kReport + "' >'" + out2 + "' 2>&1";
    ASSERT_EQ(std::system(cmd2.c_str()), 0);
    EXPECT_TRUE(files::read(out2).value().starts_with("wsjtx_log.adi: 12 QSO · LoTW: 6 record (5 confermati)"))
        << files::read(out2).value();
    EXPECT_TRUE(fs::is_empty(bare.dir / "home"));
    EXPECT_TRUE(fs::is_empty(bare.dir / "here"));
    // A bad option: status 2.
    const std::string cmd3 = "env -i '" + std::string(MOTA_EXE) + "' check >/dev/null 2>&1";
    const int rc = std::system(cmd3.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2);
}
#endif

}  // namespace
