// Where the top bar finds the manuals: beside the program, or two folders up; a clear error
// otherwise. The probe program is copied into folder layouts, since the lookup starts from
// the running executable's own path.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "test_shell.hpp"

namespace {

namespace fs = std::filesystem;

std::string run(const fs::path& exe, const std::string& args) {
    std::string out;
    std::string cmd = "'";
    cmd += exe.string();
    cmd += "' ";
    cmd += args;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "<!doctype html>";
}

struct ManualCase {
    const char* name;
    std::vector<const char*> present;  // manuals placed, relative to the layout's root
    const char* args;
    std::string expected;  // with {root} for the layout's canonical root
};

TEST(Manual, FoundBesideTheProgramOrTwoFoldersUpElseAnError) {
    const ManualCase cases[] = {
        {"beside", {"a/b/bin/docs/Manual_EN.html"}, "Manual_EN.html", "opened {root}/a/b/bin/docs/Manual_EN.html\n"},
        {"two up", {"a/docs/Manuale_IT.html"}, "Manuale_IT.html", "opened {root}/a/docs/Manuale_IT.html\n"},
        {"beside wins",
         {"a/b/bin/docs/Manual_EN.html", "a/docs/Manual_EN.html"},
         "Manual_EN.html",
         "opened {root}/a/b/bin/docs/Manual_EN.html\n"},
        {"one up is not looked at",
         {"a/b/docs/Manual_EN.html"},
         "Manual_EN.html",
         "error Manuale non trovato (Manual_EN.html)\n"},
        {"missing, English",
         {"a/b/bin/docs/Manuale_IT.html"},
         "Manual_EN.html en",
         "error Manual not found (Manual_EN.html)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const fs::path root = fs::canonical(home.dir) / "with space";
        const fs::path exe = root / "a" / "b" / "bin" / "manual_probe";
        fs::create_directories(exe.parent_path());
        fs::copy_file(MANUAL_PROBE, exe);
        for (const char* p : c.present) touch(root / p);
        std::string expected = c.expected;
        if (auto at = expected.find("{root}"); at != std::string::npos) expected.replace(at, 6, root.string());
        EXPECT_EQ(run(exe, c.args), expected);
    }
}

// The path is made canonical before it is handed over: no "..", symbolic links resolved.
TEST(Manual, TwoFoldersUpIsHandedOverCanonical) {
    TempHome home;
    const fs::path root = fs::canonical(home.dir);
    touch(root / "real" / "docs" / "Manual_EN.html");
    fs::create_directories(root / "x" / "y" / "bin");
    fs::create_directory_symlink(root / "real" / "docs", root / "x" / "docs");
    fs::copy_file(MANUAL_PROBE, root / "x" / "y" / "bin" / "manual_probe");
    EXPECT_EQ(run(root / "x" / "y" / "bin" / "manual_probe", "Manual_EN.html"),
              "opened " + (root / "real" / "docs" / "Manual_EN.html").string() + "\n");
}

// The build puts the manuals where the program looks for them.
TEST(Manual, TheBuildPlacesTheManualsBesideTheProgram) {
    const fs::path docs = fs::path(MOTA_EXE).parent_path() / "docs";
    EXPECT_TRUE(fs::is_regular_file(docs / "Manual_EN.html"));
    EXPECT_TRUE(fs::is_regular_file(docs / "Manuale_IT.html"));
}

}  // namespace
