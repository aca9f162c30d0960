// The password in a real credential store: a private D-Bus session with an unlocked keyring
// daemon, set up by with-keyring.sh. Outside it the tests skip, so that they never touch the
// keyring of the person running them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/credential_store.hpp"
#include "platform/files.hpp"
#include "app/settings.hpp"
#include "test_shell.hpp"

namespace {

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        const char* flag = std::getenv("MOTA_TEST_KEYRING");
        if (!flag || std::string(flag) != "1") GTEST_SKIP() << "needs tests/with-keyring.sh";
    }
    std::optional<std::string> stored(const std::string& user) const {
        auto r = credential_store::load(user);
        EXPECT_TRUE(r) << r.error();
        return r ? r.value() : std::nullopt;
    }
    std::string file_bytes() const { return files::read(home.data() / "impostazioni.json").value(); }
    TempHome home;
};

TEST_F(Keyring, StoreRoundTrip) {
    EXPECT_EQ(stored("k1ab"), std::nullopt);
    ASSERT_TRUE(credential_store::save("k1ab", "primo"));
    EXPECT_EQ(stored("k1ab"), "primo");
    ASSERT_TRUE(credential_store::save("k1ab", "secondo"));  // replaces, no second entry
    EXPECT_EQ(stored("k1ab"), "secondo");
    // One entry for the program: another user name takes its place.
    ASSERT_TRUE(credential_store::save("w1aw", "pässwörd 📡 \"x\""));
    EXPECT_EQ(stored("w1aw"), "pässwörd 📡 \"x\"");
    EXPECT_EQ(stored("k1ab"), std::nullopt);
    ASSERT_TRUE(credential_store::clear());
    EXPECT_EQ(stored("w1aw"), std::nullopt);
    EXPECT_TRUE(credential_store::clear());  // already gone: still fine
}

TEST_F(Keyring, RememberedPasswordLivesInTheStoreOnly) {
    Settings s;
    s.my_call = "IK2ABC";
    s.lotw_user = "ik2abc";
    s.lotw_password = "segreto-1";
    s.remember_password = true;
    store_settings(s);
    EXPECT_EQ(file_bytes().find("segreto-1"), std::string::npos);
    EXPECT_EQ(stored("ik2abc"), "segreto-1");
    EXPECT_EQ(load_settings(), s);  // the written file read back, the password from the store

    // "Remember" off: the next save removes the entry, the next start has no password.
    s.remember_password = false;
    store_settings(s);
    EXPECT_EQ(file_bytes().find("segreto-1"), std::string::npos);
    EXPECT_EQ(stored("ik2abc"), std::nullopt);
    EXPECT_EQ(load_settings().lotw_password, "");
}

// The entries are per user name: a password saved under an earlier name must not outlive
// "remember" being turned off, nor stay behind while it is on.
TEST_F(Keyring, NoPasswordOfAnEarlierUserNameStays) {
    Settings s;
    s.lotw_user = "IK1ABC";
    s.lotw_password = "del-primo";
    s.remember_password = true;
    ASSERT_TRUE(store_settings(s));
    ASSERT_EQ(stored("IK1ABC"), "del-primo");

    s.lotw_user = "IK1ABD";
    ASSERT_TRUE(store_settings(s));
    EXPECT_EQ(stored("IK1ABD"), "del-primo");
    EXPECT_EQ(stored("IK1ABC"), std::nullopt) << "the earlier name's entry goes with the change";

    s.lotw_user = "IK1ABC";  // back again, then forgotten
    ASSERT_TRUE(store_settings(s));
    s.lotw_password.clear();
    s.remember_password = false;
    ASSERT_TRUE(store_settings(s));
    for (const char* user : {"IK1ABC", "IK1ABD"}) EXPECT_EQ(stored(user), std::nullopt) << user;
}

TEST_F(Keyring, OldFilePasswordMovesIntoTheStore) {
    std::filesystem::create_directories(home.data());
    ASSERT_TRUE(files::write(home.data() / "impostazioni.json",
                             R"({"lotw_user": "iz0old", "lotw_password": "dal-file", "remember_password": true})"));
    ASSERT_TRUE(credential_store::save("iz0old", "dallo-store"));
    Settings s = load_settings();
    EXPECT_EQ(s.lotw_password, "dal-file");  // the file's own value wins
    store_settings(s);
    EXPECT_EQ(file_bytes().find("dal-file"), std::string::npos);
    EXPECT_EQ(stored("iz0old"), "dal-file");
    EXPECT_EQ(load_settings().lotw_password, "dal-file");
    ASSERT_TRUE(credential_store::clear());
}

TEST_F(Keyring, EmptyPasswordKeepsTheStoredOne) {
    // A password that could not be read at start must not be wiped by the next save.
    ASSERT_TRUE(credential_store::save("ik2keep", "tenuto"));
    Settings s;
    s.lotw_user = "ik2keep";
    s.remember_password = true;
    store_settings(s);
    EXPECT_EQ(stored("ik2keep"), "tenuto");
    EXPECT_EQ(load_settings().lotw_password, "tenuto");
    ASSERT_TRUE(credential_store::clear());
}

// An emptied password field forgets the stored password, once the store is known to have
// answered at start or the user has changed the field in this run.
TEST_F(Keyring, ClearingThePasswordForgetsIt) {
    Settings s;
    s.lotw_user = "ik2forget";
    s.remember_password = true;
    s.lotw_password = "da-dimenticare";
    store_settings(s);
    ASSERT_EQ(stored("ik2forget"), "da-dimenticare");

    // Read at start, then emptied.
    SettingsState state;
    Settings loaded = load_settings(&state);
    EXPECT_TRUE(state.store_known);
    EXPECT_EQ(loaded.lotw_password, "da-dimenticare");
    loaded.lotw_password.clear();
    EXPECT_TRUE(store_settings(loaded, &state));
    EXPECT_EQ(stored("ik2forget"), std::nullopt);
    EXPECT_EQ(load_settings().lotw_password, "");

    // The store had no entry at start: typed, saved, then emptied again.
    SettingsState fresh;
    Settings typed = load_settings(&fresh);
    EXPECT_TRUE(fresh.store_known);
    typed.lotw_password = "nuova";
    store_settings(typed, &fresh);
    EXPECT_EQ(stored("ik2forget"), "nuova");
    typed.lotw_password.clear();
    store_settings(typed, &fresh);
    EXPECT_EQ(stored("ik2forget"), std::nullopt);
}

TEST_F(Keyring, UnreadableStoreAtStartIsNotWipedUnlessTheUserClearedTheField) {
    ASSERT_TRUE(credential_store::save("ik2locked", "tenuta"));
    Settings s;
    s.lotw_user = "ik2locked";
    s.remember_password = true;
    store_settings(s);  // the entry stays: nothing known about the store here
    ASSERT_EQ(stored("ik2locked"), "tenuta");

    // What the start knows when the store did not answer (NoStore.UnansweredStoreIsNotKnown
    // checks that reading gives this), and a field left alone.
    SettingsState state;
    Settings loaded = s;
    EXPECT_TRUE(store_settings(loaded, &state));
    EXPECT_EQ(stored("ik2locked"), "tenuta") << "the first save does not wipe what could not be read";

    // A password that came from an old file and that the user then emptied is a change.
    std::filesystem::create_directories(home.data());
    ASSERT_TRUE(files::write(home.data() / "impostazioni.json",
                             R"({"lotw_user": "ik2locked", "lotw_password": "vecchia", "remember_password": true})"));
    SettingsState old_file;
    Settings from_file = load_settings(&old_file);
    EXPECT_EQ(from_file.lotw_password, "vecchia");
    from_file.lotw_password.clear();
    store_settings(from_file, &old_file);
    EXPECT_EQ(stored("ik2locked"), std::nullopt);
}

}  // namespace
