// App operations that write ADIF: the incremental merge with its cache, and the exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "adif.hpp"
#include "app.hpp"
#include "lang.hpp"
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
    EXPECT_EQ(app.lotw[1].call, "K1A");
    EXPECT_EQ(cache(), adif::write(app.lotw));
    EXPECT_EQ(app.lotw_summary, "2 conferme scaricate (2 totali salvate)");
    EXPECT_EQ(app.outcome.new_confirmations, 1u) << "refresh ran after the merge";
    EXPECT_EQ(app.status_text, "LoTW: 2 conferme dall'ultima data nota — 1 nuove da riportare nel log");
    EXPECT_FALSE(app.status_is_error);
}

TEST_F(AppAdif, EmptyIncrementalStillRewritesAndReports) {
    lang::set_english(true);
    app.lotw = adif::parse(kHeld);
    ASSERT_TRUE(files::write_atomic(lotw_cache_file(), "stale"));
    app.set_status("old", true);
    app.merge_lotw("ARRL Logbook of the World Status Report\n<eoh>\n");

    EXPECT_EQ(app.lotw.size(), 1u);
    EXPECT_EQ(cache(), adif::write(app.lotw));
    EXPECT_EQ(app.lotw_summary, "0 confirmations downloaded (1 saved in total)");
    EXPECT_EQ(app.status_text, "LoTW: 0 confirmations since the latest known date — 0 new ones to add to your log");
    EXPECT_FALSE(app.status_is_error);
}

TEST_F(AppAdif, FailedCacheWriteIsSilentAndKeepsTheMerge) {
    // A folder where the cache file should be: the write cannot replace it.
    std::filesystem::create_directories(lotw_cache_file() / "blocked");
    app.merge_lotw(kIncremental);
    EXPECT_EQ(app.lotw.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(lotw_cache_file()));
    EXPECT_FALSE(app.status_is_error);
    EXPECT_EQ(app.lotw_summary, "2 conferme scaricate (2 totali salvate)");
    for (const auto& entry : std::filesystem::directory_iterator(home.data()))
        EXPECT_EQ(entry.path().filename(), "lotw_ultimo_download.adi") << "no temporary file left behind";
}

TEST_F(AppAdif, ExportNewConfirmations) {
    app.log = adif::parse(kLog);
    app.lotw = adif::parse(kIncremental);
    app.refresh();
    ASSERT_EQ(app.outcome.new_confirmations, 1u);
    const auto path = home.dir / "nuove_conferme_lotw.adi";
    app.export_new_confirmations(path);

    EXPECT_EQ(app.status_text, "Esportate 1 nuove conferme");
    EXPECT_FALSE(app.status_is_error);
    const auto written = files::read(path);
    ASSERT_TRUE(written);
    EXPECT_EQ(written.value(), kHeader +
                                   "<BAND:3>20m <CALL:3>K1A <CQZ:2>05 <LOTW_QSLRDATE:8>20240320 <LOTW_QSL_RCVD:1>Y "
                                   "<MODE:3>FT8 <QSO_DATE:8>20240315 <STATE:2>TX <TIME_ON:4>1432 <EOR>\n");
    EXPECT_EQ(app.log[0].get("LOTW_QSL_RCVD"), "") << "the log itself is not changed";
}

TEST_F(AppAdif, ExportNotOnLotw) {
    lang::set_english(true);
    app.log = adif::parse(kLog);
    app.lotw = adif::parse(kIncremental);
    app.refresh();
    const auto path = home.dir / "da_caricare_su_lotw.adi";
    app.export_not_on_lotw(path);
    EXPECT_EQ(app.status_text, "Exported 1 QSOs");
    const std::vector<const adif::Qso*> w1b{&app.log[1]};
    EXPECT_EQ(files::read(path).value(), adif::write(w1b));

    // Nothing to export: a file with the header only.
    app.log.resize(1);
    app.refresh();
    app.export_not_on_lotw(path);
    EXPECT_EQ(app.status_text, "Exported 0 QSOs");
    EXPECT_EQ(files::read(path).value(), kHeader);
}

TEST_F(AppAdif, ExportFailureIsReported) {
    app.log = adif::parse(kLog);
    app.refresh();
    const auto path = home.dir / "missing-folder" / "out.adi";
    app.export_not_on_lotw(path);
    EXPECT_TRUE(app.status_is_error);
    EXPECT_EQ(app.status_text, "Errore: " + files::os_error(ENOENT));
    EXPECT_FALSE(std::filesystem::exists(path));

    lang::set_english(true);
    app.export_new_confirmations(path);
    EXPECT_TRUE(app.status_is_error);
    EXPECT_EQ(app.status_text, "Error: " + files::os_error(ENOENT));
}

}  // namespace
