// orvalund-view as an installed program: the installed layout, running from a prefix that no
// longer knows the build tree, opening files through the desktop entry, and the Debian package.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "HostRun.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

struct ShellResult {
    int status = -1;
    std::string out;   // standard output and standard error
};

ShellResult Shell(const std::string& cmd) {
    TempDir dir;
    int raw = system(("(" + cmd + ") </dev/null >" + dir.file("out") + " 2>&1").c_str());
    ShellResult r;
    r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFileBytes(dir.file("out"));
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Every file (not folder) under root, relative to it, sorted.
std::set<std::string> FilesUnder(const std::string& root) {
    ShellResult r = Shell("cd " + ShellQuote(root) + " && find . ! -type d | sed 's|^\\./||'");
    std::vector<std::string> lines = Lines(r.out);
    return std::set<std::string>(lines.begin(), lines.end());
}

// The [mime] types of the source Info.ini, in order.
std::vector<std::string> BundleTypes() {
    std::ifstream in(SourceDir() + "/Bundle/Info.ini");
    std::vector<std::string> types;
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') section = line;
        else if (section == "[mime]" && line.find('=') != std::string::npos && line[0] != '#')
            types.push_back(line.substr(0, line.find('=')));
    }
    return types;
}

std::string BundleVersion() {
    std::ifstream in(SourceDir() + "/Bundle/Info.ini");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("version=", 0) == 0) return line.substr(8);
    return "";
}

std::string Install(const std::string& prefix) {
    ShellResult r = Shell(ShellQuote(CMAKE_COMMAND_PATH) + " --install " + ShellQuote(BuildDir()) + " --prefix " +
                          ShellQuote(prefix));
    return r.status == 0 ? "" : r.out;
}

const char* const kIconSizes[] = {"16", "22", "24", "32", "48", "64", "128", "256"};

// What the prefix must hold besides the bundle's own files.
std::vector<std::string> ExpectedFiles() {
    std::vector<std::string> files = {
        "bin/orvalund-view",
        "lib/orvalund/platform/libOrvalundPlatform.so",
        "lib/orvalund/OrvalundVR.plugin/OrvalundVR.so",
        "share/man/man1/orvalund-view.1.gz",
        "share/applications/orvalund-view.desktop",
        "share/icons/hicolor/scalable/apps/orvalund-view.svg",
        "share/doc/orvalund-view/copyright",
        "share/doc/orvalund-view/changelog.gz",
    };
    for (const char* size : kIconSizes)
        files.push_back(std::string("share/icons/hicolor/") + size + "x" + size + "/apps/orvalund-view.png");
    // Everything laid out in the build tree's bundle, and every sample.
    for (const std::string& f : FilesUnder(BundleDir())) files.push_back("lib/orvalund/OrvalundVR.plugin/" + f);
    for (const std::string& f : FilesUnder(SourceDir() + "/examples")) files.push_back("share/orvalund/examples/" + f);
    return files;
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefix = dir.file("prefix");
        std::string error = Install(prefix);
        ASSERT_EQ(error, "") << "cmake --install failed";
    }
    // The installed program, with a private home, no display and the other assignments in env.
    // wrapper, when given, runs the program (e.g. under strace).
    ShellResult RunInstalled(const std::string& prefixDir, const std::string& args, const std::string& env = "",
                             const std::string& wrapper = "") {
        return Shell("cd " + ShellQuote(dir.path()) + " && env -u DISPLAY HOME=" + ShellQuote(dir.path()) +
                     " XDG_CONFIG_HOME=" + ShellQuote(dir.file("config")) + " " + env + " " + wrapper + " " +
                     ShellQuote(prefixDir + "/bin/orvalund-view") + " " + args);
    }
    TempDir dir;
    std::string prefix;
};

TEST_F(InstallTest, PrefixHoldsTheProgramBundleSamplesAndDesktopFiles) {
    std::set<std::string> have = FilesUnder(prefix);
    for (const std::string& f : ExpectedFiles()) EXPECT_TRUE(have.count(f)) << f << " is not installed";

    struct stat st;
    ASSERT_EQ(stat((prefix + "/bin/orvalund-view").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXOTH);
    for (const char* size : kIconSizes) {
        Picture icon;
        ASSERT_TRUE(icon.Load(prefix + "/share/icons/hicolor/" + size + "x" + size + "/apps/orvalund-view.png")) << size;
        EXPECT_EQ(icon.width, atoi(size));
        EXPECT_EQ(icon.height, atoi(size));
    }
    // The man page is readable and names the program's version.
    ShellResult man = Shell("gzip -dc " + ShellQuote(prefix + "/share/man/man1/orvalund-view.1.gz"));
    ASSERT_EQ(man.status, 0);
    EXPECT_NE(man.out.find("orvalund-view " ORVALUND_VERSION), std::string::npos);
}

TEST_F(InstallTest, ManPageListsEveryOptionOfTheHelp) {
    ShellResult help = RunInstalled(prefix, "--help");
    ASSERT_EQ(help.status, 0) << help.out;
    std::string man = Shell("gzip -dc " + ShellQuote(prefix + "/share/man/man1/orvalund-view.1.gz")).out;
    int options = 0;
    for (const std::string& line : Lines(help.out)) {
        if (line.rfind("  --", 0) != 0) continue;
        std::string option = line.substr(2, line.find_first_of(" =", 2) - 2);
        options++;
        std::string roff;   // roff writes each dash as \-
        for (char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(man.find(roff), std::string::npos) << option << " is missing from the man page, packaging/orvalund-view.1.in";
    }
    EXPECT_GT(options, 0) << "no options found in:\n" << help.out;
}

// The program and the bundle in a copy of the prefix, with the first prefix gone: no file of the
// build or source tree, or of the old prefix, is looked at, and the picture is the build tree's.
TEST_F(InstallTest, CopiedPrefixRunsTheSampleWithoutTheBuildTree) {
    ASSERT_TRUE(Installed("strace")) << "strace is needed to see which files the program opens";
    std::string moved = dir.file("moved");
    ASSERT_EQ(Shell("cp -a " + ShellQuote(prefix) + " " + ShellQuote(moved) + " && rm -rf " + ShellQuote(prefix)).status, 0);

    std::string trace = dir.file("trace"), picture = dir.file("installed.png");
    // LeakSanitizer cannot stop the threads of a traced program: no leak check in this run.
    std::string noLeakCheck =
        getenv("ASAN_OPTIONS") ? "ASAN_OPTIONS=" + ShellQuote(std::string(getenv("ASAN_OPTIONS")) + ":detect_leaks=0") : "";
    ShellResult run = RunInstalled(moved, "--snapshot " + ShellQuote(picture) + " " +
                                              ShellQuote(moved + "/share/orvalund/examples/sample.mov"),
                                   noLeakCheck, "strace -f -qq -e trace=%file,%process -o " + ShellQuote(trace));
    ASSERT_EQ(run.status, 0) << run.out;

    std::vector<std::string> log = Lines(ReadFileBytes(trace));
    for (const char* name : {"/OrvalundVR.plugin/OrvalundVR.so\"", "/platform/libOrvalundPlatform.so\""}) {
        bool opened = std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.find("open") != std::string::npos && line.find("\"" + moved + "/") != std::string::npos &&
                   line.find(name) != std::string::npos && line.find("= -1") == std::string::npos;
        });
        EXPECT_TRUE(opened) << name << " was not opened from " << moved;
    }
    for (const std::string& line : log) {
        EXPECT_EQ(line.find(SourceDir()), std::string::npos) << line;
        EXPECT_EQ(line.find(BuildDir()), std::string::npos) << line;
        EXPECT_EQ(line.find(prefix + "/"), std::string::npos) << line;
    }

    HostResult built = RunHost({"--snapshot", dir.file("built.png"), SourceDir() + "/examples/sample.mov"},
                               {"HOME=" + dir.path(), "XDG_CONFIG_HOME=" + dir.file("config")});
    ASSERT_EQ(built.status, 0) << built.err;
    Picture a, b;
    ASSERT_TRUE(a.Load(picture));
    ASSERT_TRUE(b.Load(dir.file("built.png")));
    EXPECT_EQ(a.width, 800);
    EXPECT_EQ(a.height, 600);
    EXPECT_TRUE(a.rgba == b.rgba) << "the installed program drew another picture than the build tree's";
}

// --version names both versions and the bundle it found: beside the program in the build tree,
// under lib/orvalund from an installed one, or the one --plugin gives.
TEST_F(InstallTest, VersionNamesTheBundleFound) {
    struct Case {
        std::string program, args, bundle;
    } cases[] = {
        {BuildDir() + "/orvalund-view", "--version", BundleDir()},
        {prefix + "/bin/orvalund-view", "--version", prefix + "/lib/orvalund/OrvalundVR.plugin"},
        {prefix + "/bin/orvalund-view", "--plugin " + ShellQuote(BundleDir()) + " --version", BundleDir()},
        {prefix + "/bin/orvalund-view", "--version --plugin=" + ShellQuote(BundleDir()), BundleDir()},
    };
    for (const Case& c : cases) {
        ShellResult r = Shell(ShellQuote(c.program) + " " + c.args);
        EXPECT_EQ(r.status, 0) << c.program << " " << c.args;
        EXPECT_EQ(r.out, "orvalund-view " ORVALUND_VERSION "\nOrvalund VR plug-in " + BundleVersion() + " (" +
                             c.bundle + ")\n")
            << c.program << " " << c.args;
    }
    // A bundle that is not there: the versions cannot all be told, and the error says where it looked.
    ShellResult r = Shell(ShellQuote(prefix + "/bin/orvalund-view") + " --version --plugin " + ShellQuote(dir.file("none")));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(dir.file("none") + "/Info.ini"), std::string::npos) << r.out;
    ASSERT_EQ(Shell("rm -rf " + ShellQuote(prefix + "/lib/orvalund/OrvalundVR.plugin")).status, 0);
    r = Shell(ShellQuote(prefix + "/bin/orvalund-view") + " --version");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(prefix + "/lib/orvalund/OrvalundVR.plugin/Info.ini"), std::string::npos) << r.out;
}

TEST_F(InstallTest, DesktopEntryOffersTheBundleTypes) {
    std::string entry = prefix + "/share/applications/orvalund-view.desktop";
    if (Installed("desktop-file-validate")) {
        ShellResult valid = Shell("desktop-file-validate " + ShellQuote(entry));
        EXPECT_EQ(valid.status, 0) << valid.out;
        EXPECT_EQ(valid.out, "");
    }
    std::string mime, exec;
    for (const std::string& line : Lines(ReadFileBytes(entry))) {
        if (line.rfind("MimeType=", 0) == 0) mime = line.substr(9);
        if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    }
    std::string expected;
    for (const std::string& t : BundleTypes()) expected += t + ";";
    EXPECT_EQ(mime, expected);
    EXPECT_EQ(exec, "orvalund-view %U");
}

// Registered in a private set of folders: a .mov opens in orvalund-view through xdg-open, and
// JPEG stays with the image viewer that the system names as its default, even with the prefix
// first in line.
TEST_F(InstallTest, RegisteredPrefixOpensMoviesAndLeavesJPEGsToTheImageViewer) {
    for (const char* program : {"xdg-mime", "xdg-open", "update-desktop-database"})
        ASSERT_TRUE(Installed(program)) << program << " is needed";
    std::string system = dir.file("system");
    ASSERT_EQ(Shell("mkdir -p " + ShellQuote(system + "/applications") + " " + ShellQuote(dir.file("data")) + " " +
                    ShellQuote(dir.file("config")))
                  .status,
              0);
    WriteFileBytes(system + "/applications/viewer.desktop",
                   "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %U\nMimeType=image/jpeg;image/png;\n");
    WriteFileBytes(system + "/applications/mimeapps.list", "[Default Applications]\nimage/jpeg=viewer.desktop\n");
    for (const std::string& apps : {prefix + "/share/applications", system + "/applications"})
        ASSERT_EQ(Shell("update-desktop-database " + ShellQuote(apps)).status, 0);

    std::string env = "env -i PATH=" + ShellQuote(prefix + "/bin:/usr/bin:/bin") + " HOME=" + ShellQuote(dir.path()) +
                      " XDG_DATA_HOME=" + ShellQuote(dir.file("data")) + " XDG_CONFIG_HOME=" +
                      ShellQuote(dir.file("config")) + " XDG_DATA_DIRS=" + ShellQuote(prefix + "/share:" + system) +
                      " LP_NUM_THREADS=2";
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})   // a sanitizer build's settings
        if (getenv(keep)) env += std::string(" ") + keep + "=" + ShellQuote(getenv(keep));
    struct Case {
        const char* type;
        const char* handler;
    } cases[] = {{"video/quicktime", "orvalund-view.desktop"}, {"image/jpeg", "viewer.desktop"}};
    for (const Case& c : cases) {
        ShellResult r = Shell(env + " xdg-mime query default " + c.type);
        EXPECT_EQ(r.out, std::string(c.handler) + "\n") << c.type;
    }

    // xdg-open starts the installed program on the movie. xdg-open wants a display; a Wayland one
    // is enough for it, while orvalund-view, which finds no X display, runs headless and ends with
    // its picture in the current folder.
    std::string movie = prefix + "/share/orvalund/examples/sample.mov";
    ShellResult opened =
        Shell("cd " + ShellQuote(dir.path()) + " && " + env + " WAYLAND_DISPLAY=wayland-1999 xdg-open " + ShellQuote(movie));
    EXPECT_EQ(opened.status, 0) << opened.out;
    EXPECT_NE(opened.out.find("running headless"), std::string::npos) << opened.out;
    Picture shown;
    ASSERT_TRUE(shown.Load(dir.file("orvalund-snapshot.png"))) << opened.out;
    EXPECT_EQ(shown.width, 800);
}

// What a desktop's %U hands over for local files: file: URLs, percent-encoded.
TEST(DesktopHandOff, FileURLsOpenAsLocalFiles) {
    TempDir dir;
    std::string path = dir.file("pano room#1.jpg");
    WriteFileBytes(path, MakeSolidJPEG(256, 128, 40, 90, 200));
    std::string encoded = dir.path() + "/pano%20room%231.jpg";
    struct Case {
        std::string arg;
        int status;
    } cases[] = {
        {"file://" + encoded, 0},
        {"file://localhost" + encoded, 0},
        {"FILE://" + encoded, 0},
        {"file://" + dir.path() + "/pano%20room%00.jpg", 2},   // a NUL cannot name a file
        {"file://" + dir.path() + "/missing%20room.jpg", 2},
    };
    for (const Case& c : cases) {
        HostResult r = RunHost({"--snapshot", dir.file("out.png"), "--after", "0.5", c.arg},
                               {"XDG_CONFIG_HOME=" + dir.path()});
        EXPECT_EQ(r.status, c.status) << c.arg << "\n" << r.err;
    }
}

// The package holds exactly what an install holds, under /usr, and depends on the libraries the
// binaries link.
TEST(Package, DebHoldsTheInstalledLayoutAndItsLibraries) {
    if (!Installed("dpkg-deb") || !Installed("dpkg-shlibdeps")) GTEST_SKIP() << "no dpkg-deb or dpkg-shlibdeps here";
    TempDir dir;
    ShellResult made = Shell(ShellQuote(CPACK_COMMAND_PATH) + " -G DEB --config " +
                             ShellQuote(BuildDir() + "/CPackConfig.cmake") + " -B " + ShellQuote(dir.path()));
    ASSERT_EQ(made.status, 0) << made.out;
    std::string deb = Shell("ls " + ShellQuote(dir.path()) + "/*.deb").out;
    deb.erase(deb.find_last_not_of('\n') + 1);
    ASSERT_FALSE(deb.empty()) << made.out;

    std::set<std::string> packaged;
    for (const std::string& line : Lines(Shell("dpkg-deb -c " + ShellQuote(deb)).out)) {
        if (line[0] == 'd') continue;
        std::string name = line.substr(line.rfind(" ./") + 3);
        packaged.insert(name);
    }
    std::string prefix = dir.file("prefix");
    ASSERT_EQ(Install(prefix), "");
    std::set<std::string> installed;
    for (const std::string& f : FilesUnder(prefix)) installed.insert("usr/" + f);
    EXPECT_EQ(packaged, installed);
    for (const std::string& f : ExpectedFiles()) EXPECT_TRUE(packaged.count("usr/" + f)) << f;

    auto field = [&](const char* name) {
        std::string v = Shell("dpkg-deb -f " + ShellQuote(deb) + " " + name).out;
        return v.erase(v.find_last_not_of('\n') + 1);
    };
    EXPECT_EQ(field("Package"), "orvalund-view");
    EXPECT_EQ(field("Version"), ORVALUND_VERSION);
    EXPECT_NE(field("Description").find("panorama"), std::string::npos);
    std::string depends = field("Depends");
    for (const char* lib : {"libc6", "libturbojpeg0", "libtiff6", "libgtk-3-0", "libcurl4", "libegl1", "libpixman-1-0"})
        EXPECT_NE(depends.find(lib), std::string::npos) << lib << " missing from: " << depends;

    if (Installed("lintian")) {
        ShellResult lint = Shell("lintian --fail-on error " + ShellQuote(deb));
        EXPECT_EQ(lint.status, 0) << lint.out;
    }
}

}  // namespace
