// The Windows credential store (Credential Manager), and the settings' password kept in it.
#include <gtest/gtest.h>

#include <process.h>

#include <string>

#include "platform/credential_store.hpp"
#include "platform/files.hpp"
#include "app/settings.hpp"
#include "test_shell.hpp"

namespace {

// User names of this run only. The tests run in the project's own Wine prefix: the program's
// entries there are the tests' own.
std::string user(std::string_view what) { return std::string(what) + "-\u00e4-" + std::to_string(::_getpid()); }

TEST(WindowsCredentials, SaveLoadReplaceClear) {
    const std::string u = user("ik2abc");
    ASSERT_TRUE(credential_store::save(u, "p\u00e4ssw\u00f6rd \u2601"));
    auto loaded = credential_store::load(u);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.value(), "p\u00e4ssw\u00f6rd \u2601");
    ASSERT_TRUE(credential_store::save(u, "second"));
    EXPECT_EQ(credential_store::load(u).value(), "second");
    EXPECT_EQ(credential_store::load(user("iz9zzz")).value(), std::nullopt);
    // One entry for the program: another user name takes its place.
    ASSERT_TRUE(credential_store::save(user("iz9zzz"), "third"));
    EXPECT_EQ(credential_store::load(user("iz9zzz")).value(), "third");
    EXPECT_EQ(credential_store::load(u).value(), std::nullopt);
    ASSERT_TRUE(credential_store::clear());
    EXPECT_EQ(credential_store::load(user("iz9zzz")).value(), std::nullopt);
    EXPECT_TRUE(credential_store::clear());  // nothing left is no error
}

// As on Linux: with "remember" off no password of any user name written stays.
TEST(WindowsCredentials, NoPasswordOfAnEarlierUserNameStays) {
    const TempHome home;
    Settings s;
    s.lotw_user = user("IK1ABC");
    s.lotw_password = "del-primo";
    s.remember_password = true;
    ASSERT_TRUE(store_settings(s));
    s.lotw_user = user("IK1ABD");
    ASSERT_TRUE(store_settings(s));
    EXPECT_EQ(credential_store::load(user("IK1ABC")).value(), std::nullopt);
    EXPECT_EQ(credential_store::load(user("IK1ABD")).value(), "del-primo");
    s.lotw_password.clear();
    s.remember_password = false;
    ASSERT_TRUE(store_settings(s));
    EXPECT_EQ(credential_store::load(user("IK1ABD")).value(), std::nullopt);
}

TEST(WindowsCredentials, SettingsKeepThePasswordInTheStoreOnly) {
    const TempHome home;
    Settings s;
    s.lotw_user = user("ik2abc");
    s.lotw_password = "segreto";
    s.remember_password = true;
    store_settings(s);
    const std::string bytes = files::read(settings_file()).value();
    EXPECT_EQ(bytes.find("segreto"), std::string::npos);
    EXPECT_EQ(credential_store::load(s.lotw_user).value(), "segreto");
    EXPECT_EQ(load_settings(), s);

    // Not remembered: the entry goes at the next save, and the next start has no password.
    s.remember_password = false;
    store_settings(s);
    EXPECT_EQ(credential_store::load(s.lotw_user).value(), std::nullopt);
    Settings expected = s;
    expected.lotw_password.clear();
    EXPECT_EQ(load_settings(), expected);
}

}  // namespace
