// App operations that write ADIF: the incremental merge with its cache, and the exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "app/app.hpp"
#include "app/launch.hpp"
#include "core/adif.hpp"
#include "core/lang.hpp"
#include "core/lotw_report.hpp"
#include "platform/files.hpp"
#include "test_shell.hpp"

namespace {

const std::string kHeader = "Esportato da LoTW Kardel\n<ADIF_VER:5>3.1.4\n<PROGRAMID:11>LoTW Kardel\n<EOH>\n";

// Two contacts of the log: K1A confirmed by LoTW but not yet in the log, W1B not uploaded.
constexpr std::string_view kLog =
    "<eoh>"
    "<CALL:3>K1A<BAND:3>20m<MODE:3>FT8<QSO_DATE:8>20240315<TIME_ON:4>1432<STATE:2>TX<CQZ:0><EOR>\n"
    "<CALL:3>W1B<BAND:3>40m<MODE:2>CW<QSO_DATE:8>20240316<TIME_ON:4>0800<EOR>\n";

constexpr std::string_view kHeld =
    "<eoh>"
    "<CALL:3>N1C<BAND:3>20M<MODE:3>SSB<QSO_DATE:8>20240301<TIME_ON:6>120000<QSL_RCVD:1>Y<eor>\n";

constexpr std::string_view kIncremental =
    "ARRL Logbook of the World Status Report\n<eoh>\n"
    "<CALL:3>K1A<BAND:3>20M<MODE:3>FT8<QSO_DATE:8>20240315<TIME_ON:6>143210<QSL_RCVD:1>Y"
    "<QSLRDATE:8>20240320<STATE:2>CT<CQZ:2>05<eor>\n"
    "<CALL:3>N1C<BAND:3>20M<MODE:3>USB<QSO_DATE:8>20240301<TIME_ON:4>1200<QSL_RCVD:1>Y<NOTE:1>r<eor>\n";

// What the cache holds after a merge: our own header, with the dates it keeps, then the records.
std::string kept(const App& app) {
    return lotw_report::cache_header(app.lotw_dates) + adif::write(app.lotw).substr(kHeader.size());
}

class AppAdif : public ::testing::Test {
protected:
    void SetUp() override { lang::set_english(false); }
    void TearDown() override { lang::set_english(false); }

    std::string cache() {
        auto bytes = files::read(lotw_cache_file());
        return bytes ? bytes.value() : std::string("(missing)");
    }

    TempHome home;
    TestShell shell;
    App app{shell, Settings{}};
};

TEST_F(AppAdif, MergeReplacesAppendsAndRewritesTheCache) {
    app.log = adif::parse(kLog);
    app.lotw = adif::parse(kHeld);
    app.merge_lotw(kIncremental);

    ASSERT_EQ(app.lotw.size(), 2u);
    EXPECT_EQ(app.lotw[0].get("NOTE"), "r") << "same call, band, date and HHMM: replaced despite the mode";
    EXPECT_EQ(app.lotw[1].call(), "K1A");
    EXPECT_EQ(cache(), kept(app));
    EXPECT_EQ(app.lotw_summary, "2 conferme scaricate (2 totali salvate)");
    EXPECT_EQ(app.outcome.new_confirmations, 1u) << "refresh ran after the merge";
    EXPECT_EQ(app.status_text, "LoTW: 2 conferme dall'ultima data nota — 1 nuove da riportare nel log");
    EXPECT_FALSE(app.status_is_error);
    // The side panel's size of the cached report follows once its writer is done.
    files::wait_for_writes();
    app.drain_messages();
    EXPECT_EQ(app.data_folder.saved_report_size, cache().size());
}

TEST_F(AppAdif, EmptyIncrementalStillRewritesAndReports) {
    lang::set_english(true);
    app.lotw = adif::parse(kHeld);
    ASSERT_TRUE(files::write_atomic(lotw_cache_file(), "stale"));
    app.set_status("old", true);
    app.merge_lotw("ARRL Logbook of the World Status Report\n<eoh>\n");

    EXPECT_EQ(app.lotw.size(), 1u);
    EXPECT_EQ(cache(), kept(app));
    EXPECT_EQ(app.lotw_summary, "0 confirmations downloaded (1 saved in total)");
    EXPECT_EQ(app.status_text, "LoTW: 0 confirmations since the latest known date — 0 new ones to add to your log");
    EXPECT_FALSE(app.status_is_error);
}

// The second answer of an incremental download merges like the first, but a confirmation
// held is never taken back by a record of the same contact that is none.
TEST_F(AppAdif, UploadsMergeWithoutTakingConfirmationsBack) {
    app.lotw = adif::parse(kHeld);
    const Expected<std::string> uploads(
        std::string("<APP_LoTW_LASTQSORX:19>2024-03-17 09:00:00<eoh>\n"
                    "<CALL:3>N1C<BAND:3>20M<MODE:3>SSB<QSO_DATE:8>20240301<TIME_ON:4>1200<QSL_RCVD:1>N<eor>\n"
                    "<CALL:3>W1B<BAND:3>40M<MODE:2>CW<QSO_DATE:8>20240316<TIME_ON:4>0800<QSL_RCVD:1>N"
                    "<APP_LoTW_RXQSO:19>2024-03-17 09:00:00<eor>\n"));
    app.log = adif::parse(kLog);
    app.merge_lotw("<eoh>\n", &uploads);
    ASSERT_EQ(app.lotw.size(), 2u);
    EXPECT_EQ(app.lotw[0].get("QSL_RCVD"), "Y");
    EXPECT_EQ(app.lotw[1].call(), "W1B");
    EXPECT_EQ(app.outcome.count(compare::Status::Pending), 1u);
    EXPECT_EQ(app.status_text,
              "LoTW: 0 conferme dall'ultima data nota e 2 QSO ricevuti da LoTW dall'ultimo "
              "download — 0 nuove da riportare nel log");
    files::wait_for_writes();
    EXPECT_EQ(cache(), kept(app));
}

// A report of confirmations only stays one however many uploads are merged into it: the
// uploads before the date it was asked from are still unknown.
TEST_F(AppAdif, ConfirmationsOnlyStaysSoAcrossMerges) {
    app.log = adif::parse(kLog);
    app.set_lotw(
        std::string("<PROGRAMID:4>LoTW<APP_LoTW_LASTQSL:19>2024-03-01 12:00:00<eoh>\n") + std::string(kHeld.substr(5)),
        "cache");
    app.refresh();
    EXPECT_TRUE(app.lotw_confirmations_only);
    app.lotw_asked_since = "2024-03-01";
    const Expected<std::string> uploads(
        std::string("<APP_LoTW_LASTQSORX:19>2024-03-17 09:00:00<eoh>\n"
                    "<CALL:3>W1B<BAND:3>40M<MODE:2>CW<QSO_DATE:8>20240316<TIME_ON:4>0800<QSL_RCVD:1>N<eor>\n"));
    app.merge_lotw("<APP_LoTW_LASTQSL:19>2024-03-20 10:00:00<eoh>\n", &uploads);
    EXPECT_EQ(app.lotw_dates, (lotw_report::Dates{"2024-03-20 10:00:00", ""}));
    EXPECT_TRUE(app.lotw_confirmations_only);
    files::wait_for_writes();
    EXPECT_EQ(lotw_report::dates(cache()), app.lotw_dates) << "kept for the next start";
}

TEST_F(AppAdif, FailedCacheWriteIsReportedAndKeepsTheMerge) {
    // A folder where the cache file should be: the write cannot replace it.
    std::filesystem::create_directories(lotw_cache_file() / "blocked");
    app.merge_lotw(kIncremental);
    files::wait_for_writes();
    EXPECT_EQ(app.lotw.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(lotw_cache_file()));
    EXPECT_EQ(app.lotw_summary, "2 conferme scaricate (2 totali salvate)");
    for (const auto& entry : std::filesystem::directory_iterator(home.data()))
        EXPECT_EQ(entry.path().filename(), "lotw_ultimo_download.adi") << "no temporary file left behind";
    // The writer's failure reaches the status line at the next frame.
    EXPECT_FALSE(app.status_is_error);
    app.drain_messages();
    EXPECT_TRUE(app.status_is_error);
    EXPECT_EQ(app.status_text, "Impossibile salvare lotw_ultimo_download.adi: " + files::os_error(EISDIR));

    // So is a full download's.
    lang::set_english(true);
    app.downloading = true;
    app.apply(Msg{Msg::LotwDone{Expected<std::string>(std::string(kIncremental)), false}});
    EXPECT_EQ(app.lotw.size(), 2u) << "installed all the same";
    EXPECT_TRUE(app.status_is_error);
    EXPECT_EQ(app.status_text, "Cannot save lotw_ultimo_download.adi: " + files::os_error(EISDIR));
}

// However the station log's path is spelled, no export writes over it.
TEST_F(AppAdif, ExportsNeverWriteTheStationLog) {
    namespace fs = std::filesystem;
    const fs::path log_file = home.dir / "station" / "log.adi";
    fs::create_directories(log_file.parent_path());
    ASSERT_TRUE(files::write(log_file, std::string(kLog)));
    fs::create_symlink(log_file, home.dir / "link.adi");
    fs::create_directories(home.dir / "other");
    app.load_log(log_file, false);
    app.refresh();
    const fs::path spellings[] = {
        log_file,
        home.dir / "other" / ".." / "station" / "log.adi",
        home.dir / "station" / "." / "log.adi",
        home.dir / "link.adi",
    };
    for (const bool english : {false, true}) {
        lang::set_english(english);
        for (const fs::path& p : spellings) {
            SCOPED_TRACE(p.string());
            app.set_status("", false);
            app.export_not_on_lotw(p);
            EXPECT_TRUE(app.status_is_error);
            const std::string name = files::utf8(p.filename());
            EXPECT_EQ(app.status_text,
                      english ? "Error: " + name + ": it is the station log, which is never overwritten"
                              : "Errore: " + name + ": è il log di stazione, che non viene mai sovrascritto");
            app.export_new_confirmations(p);
            EXPECT_TRUE(app.status_is_error);
            EXPECT_FALSE(app.write_export(p, "x"));
        }
    }
    EXPECT_EQ(files::read(log_file).value(), kLog);
    EXPECT_TRUE(fs::is_symlink(home.dir / "link.adi"));

    // Another file in the log's folder is written as usual, and a link's target is
    // replaced rather than the link.
    const fs::path beside = home.dir / "station" / "out.adi";
    ASSERT_TRUE(app.write_export(beside, "one"));
    fs::create_symlink(beside, home.dir / "out-link.adi");
    ASSERT_TRUE(app.write_export(home.dir / "out-link.adi", "two"));
    EXPECT_TRUE(fs::is_symlink(home.dir / "out-link.adi"));
    EXPECT_EQ(files::read(beside).value(), "two");
}

// An export replaces the old file whole: on a full disk (here a file size limit, which
// holds for root too) the old file stays as it was and no temporary file is left.
TEST_F(AppAdif, ExportsAreWrittenAtomically) {
    namespace fs = std::filesystem;
    const fs::path dir = home.dir / "out";
    fs::create_directories(dir);
    const fs::path path = dir / "export.adi";
    ASSERT_TRUE(app.write_export(path, "previous"));
    app.log = adif::parse(kLog);
    app.refresh();

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64;  // less than the header alone
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    app.export_not_on_lotw(path);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_TRUE(app.status_is_error);
    EXPECT_EQ(app.status_text, "Errore: export.adi: file troppo grande");
    EXPECT_EQ(files::read(path).value(), "previous");
    for (const auto& entry : fs::directory_iterator(dir)) EXPECT_EQ(entry.path(), path) << "left behind";
}

// A replaced export keeps the permissions the user gave it; a new one gets the usual ones.
TEST_F(AppAdif, ReplacedExportKeepsItsMode) {
    namespace fs = std::filesystem;
    app.log = adif::parse(kLog);
    app.refresh();
    const fs::path dir = home.dir / "out";
    fs::create_directories(dir);
    for (const ::mode_t mode : {0600, 0640, 0444, 0755}) {
        const fs::path path = dir / ("export-" + std::to_string(mode) + ".adi");
        ASSERT_TRUE(files::write(path, "previous"));
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        app.export_not_on_lotw(path);
        EXPECT_FALSE(app.status_is_error) << *app.status_text;
        EXPECT_NE(files::read(path).value(), "previous");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << path;
    }
    const ::mode_t mask = ::umask(022);
    const fs::path fresh = dir / "fresh.adi";
    app.export_not_on_lotw(fresh);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

class AtomicFile : public ::testing::Test {
protected:
    TempHome home;
    std::filesystem::path path = home.dir / "cache.adi";

    std::string content() {
        auto bytes = files::read(path);
        return bytes ? bytes.value() : std::string("(missing)");
    }
    // The folder holds the file alone: no temporary file is ever left behind.
    void expect_alone() {
        for (const auto& entry : std::filesystem::directory_iterator(home.dir))
            EXPECT_EQ(entry.path(), path) << "left behind";
    }
};

TEST_F(AtomicFile, WriterReplacesOnCommitOnly) {
    ASSERT_TRUE(files::write_atomic(path, "old"));
    {
        files::AtomicWriter w(path);
        EXPECT_TRUE(w.write("new "));
        EXPECT_TRUE(w.write(std::string(3 << 20, 'x')));  // past any buffer
        EXPECT_EQ(content(), "old") << "nothing changes before the commit";
        ASSERT_TRUE(w.commit());
    }
    EXPECT_EQ(content(), "new " + std::string(3 << 20, 'x'));
    {
        files::AtomicWriter dropped(path);
        dropped.write("half");
    }
    EXPECT_EQ(content(), "new " + std::string(3 << 20, 'x')) << "a writer dropped without commit changes nothing";
    expect_alone();

    files::AtomicWriter nowhere(home.dir / "missing-folder" / "f");
    EXPECT_FALSE(nowhere.write("x"));
    const auto r = nowhere.commit();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), files::os_error(ENOENT));
}

TEST_F(AtomicFile, AnOlderWriterNeverReplacesANewerCommit) {
    files::AtomicWriter older(path);
    files::AtomicWriter newer(path);
    older.write("older");
    newer.write("newer");
    ASSERT_TRUE(newer.commit());
    EXPECT_TRUE(older.commit()) << "superseded: nothing to report";
    EXPECT_EQ(content(), "newer");
    expect_alone();

    // In commit order the later writer wins as usual.
    files::AtomicWriter first(path);
    files::AtomicWriter second(path);
    first.write("first");
    second.write("second");
    ASSERT_TRUE(first.commit());
    ASSERT_TRUE(second.commit());
    EXPECT_EQ(content(), "second");
}

TEST_F(AtomicFile, AsyncWritesAreOrderedAndReadsWaitForThem) {
    // The write's bytes come only once the test lets them: a synchronous write made in
    // the meantime is newer and stays.
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    files::write_atomic_async(path, [gate](const files::Sink& sink) {
        gate.wait();
        return sink("from the thread");
    });
    ASSERT_TRUE(files::write_atomic(path, "newer"));
    go.set_value();
    EXPECT_EQ(content(), "newer");
    files::wait_for_writes();
    EXPECT_EQ(content(), "newer");
    expect_alone();

    // A read right after the start sees the bytes written.
    files::write_atomic_async(path, [](const files::Sink& sink) {
        for (int i = 0; i < 64; ++i)
            if (!sink(std::string(1 << 16, static_cast<char>('a' + i % 26)))) return false;
        return true;
    });
    const std::string bytes = content();
    ASSERT_EQ(bytes.size(), std::size_t{64} << 16);
    EXPECT_EQ(bytes.back(), 'a' + 63 % 26);

    // A write that gives up leaves the file as it was, silently.
    files::write_atomic_async(path, [](const files::Sink& sink) { return sink("part") && false; });
    files::wait_for_writes();
    EXPECT_EQ(content(), bytes);
    expect_alone();
}

// What a killed writer left behind goes at the next start; a live process's files stay.
TEST(StaleTemporaries, RemovedWhenTheirProcessIsGone) {
    namespace fs = std::filesystem;
    TempHome home;
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const std::string d = std::to_string(dead), self = std::to_string(::getpid());
    const fs::path photos = home.data() / "foto_qrz";
    fs::create_directories(photos);
    const std::pair<fs::path, bool> cases[] = {
        {home.data() / ("lotw_ultimo_download.adi.tmp-" + d + "-0"), false},
        {home.data() / ("impostazioni.json.copy-" + d + "-12"), false},
        {photos / ("IK1ABC.img.tmp-" + d + "-3"), false},
        {home.data() / ("impostazioni.json.tmp-" + self + "-1"), true},  // this process may be writing it
        {home.data() / "finestra.ini.tmp-1-0", true},                    // process 1 runs
        {home.data() / "lotw_ultimo_download.adi", true},
        {home.data() / "notes.tmp-old", true},
        {home.data() / ("x.tmp-" + d), true},
        {home.data() / ("x.tmp-" + d + "-1a"), true},
    };
    for (const auto& [path, _] : cases) ASSERT_TRUE(files::write(path, "x"));
    remove_stale_temporaries();
    for (const auto& [path, stays] : cases) EXPECT_EQ(fs::exists(path), stays) << path;
}

}  // namespace
