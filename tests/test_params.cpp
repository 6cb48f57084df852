// Embed attributes as a page gives them, and what each leaves in the instance record.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>

#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

// An ordered list of pairs and not a map, because the order of attributes and repeated names are
// part of what is tested: {MAXFOV 100, FOV 120} and {FOV 120, MAXFOV 100} expect different
// results, and PAN may appear twice.
typedef std::vector<std::pair<std::string, std::string>> Attrs;

// The first byte of overlayText is the length and the characters follow it, so the text is taken
// by count and no terminating zero is needed. One length byte can count to 255, which is where the
// long text row expects the cut.
std::string PascalText(const MyInstanceType& r) { return std::string((const char*)r.overlayText + 1, r.overlayText[0]); }

// One table row: the attributes go to a new instance, and check then reads the record that
// instance left. The user agent stands last with a default, so rows that do not depend on the
// browser can leave it out.
struct ParamCase {
    const char* what;
    Attrs attrs;
    // A std::function and not a plain function pointer, because some checks capture the long
    // strings declared ahead of the table.
    std::function<void(const MyInstanceType&)> check;
    const char* userAgent = nullptr;   // Safari unless given
};

}  // namespace

// Each row gets an instance of its own, so what one row leaves in a record cannot satisfy the
// check of the next. The mixed case rows expect the untouched defaults, for example showController
// 1 and minFOV 10, which shows that names match in all capitals or all small letters but not in
// between.
TEST(Params, EachNameFormAndValue) {
    // Longer than the 255 characters one length byte can describe. The strings are declared before
    // the table because its checks hold references to them, so they must outlive it.
    const std::string longText(300, 'x');
    // 254 characters is the longest thumbnail name expected to be kept, and 255 the first one
    // refused. The refusal row sets ok.jpg first and then the 255 character name: it expects an
    // empty string, so an overlong name must clear the earlier one, neither keeping it nor storing
    // a shortened copy.
    const std::string name254(254, 'n');
    const std::string name255(255, 'n');
    const ParamCase cases[] = {
        {"CONTROLLER TRUE", {{"CONTROLLER", "TRUE"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.showController, 1); }},
        {"controller true", {{"controller", "true"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.showController, 1); }},
        {"CONTROLLER false", {{"CONTROLLER", "false"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.showController, 0); }},
        {"CONTROLLER FALSE", {{"CONTROLLER", "FALSE"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.showController, 0); }},
        {"CONTROLLER 1", {{"CONTROLLER", "1"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.showController, 0); }},
        {"CONTROLLER empty", {{"CONTROLLER", ""}}, [](const MyInstanceType& r) { EXPECT_EQ(r.showController, 0); }},
        {"CONTROLLER True", {{"CONTROLLER", "True"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.showController, 0); }},
        {"Controller mixed case is not a name", {{"Controller", "false"}},
         [](const MyInstanceType& r) { EXPECT_EQ(r.showController, 1); }},
        {"COMPRESSION TRUE", {{"COMPRESSION", "TRUE"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.compressionOff, 0); }},
        {"compression true", {{"compression", "true"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.compressionOff, 0); }},
        {"COMPRESSION yes", {{"COMPRESSION", "yes"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.compressionOff, 1); }},
        {"FOV 150 clamps to 140", {{"FOV", "150"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.fov, 140.0f); }},
        {"FOV 5 clamps to 10", {{"FOV", "5"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.fov, 10.0f); }},
        {"fov 75.9 is an integer", {{"fov", "75.9"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.fov, 75.0f); }},
        {"FOV with blanks and trailing text", {{"FOV", "  60deg"}},
         [](const MyInstanceType& r) { EXPECT_EQ(r.fov, 60.0f); }},
        {"FOV without digits is 0, clamped", {{"FOV", "wide"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.fov, 10.0f); }},
        {"MAXFOV before FOV clamps", {{"MAXFOV", "100"}, {"FOV", "120"}},
         [](const MyInstanceType& r) {
             // The limit is already 100 when FOV is read, so 120 is cut to 100.
             EXPECT_EQ(r.fov, 100.0f);
             EXPECT_EQ(r.maxFOV, 100.0f);
         }},
        {"MAXFOV after FOV does not clamp again", {{"FOV", "120"}, {"MAXFOV", "100"}},
         [](const MyInstanceType& r) {
             // FOV is checked against the limits in force when it is read. 120 passes under the
             // starting limit of 140, and the later MAXFOV changes the limit alone, so fov may end
             // up above maxFOV.
             EXPECT_EQ(r.fov, 120.0f);
             EXPECT_EQ(r.maxFOV, 100.0f);
         }},
        {"fovmin before FOV raises it", {{"fovmin", "30"}, {"FOV", "20"}},
         [](const MyInstanceType& r) {
             // The lower limit is 30 by the time FOV arrives, so 20 is raised to 30.
             EXPECT_EQ(r.minFOV, 30.0f);
             EXPECT_EQ(r.fov, 30.0f);
         }},
        {"MINFOV", {{"MINFOV", "20.7"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.minFOV, 20.0f); }},
        {"minfov", {{"minfov", "21"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.minFOV, 21.0f); }},
        {"FOVMIN", {{"FOVMIN", "22"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.minFOV, 22.0f); }},
        {"maxfov", {{"maxfov", "120"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.maxFOV, 120.0f); }},
        {"fovmax", {{"fovmax", "121"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.maxFOV, 121.0f); }},
        {"FOVMAX", {{"FOVMAX", "122"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.maxFOV, 122.0f); }},
        {"FovMin mixed case is not a name", {{"FovMin", "50"}},
         [](const MyInstanceType& r) { EXPECT_EQ(r.minFOV, 10.0f); }},
        {"PAN 75.9 keeps its fraction", {{"PAN", "75.9"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.pan, 75.9f); }},
        {"pan negative", {{"pan", "-30.5"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.pan, -30.5f); }},
        {"TILT 20 looks up", {{"TILT", "20"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.tilt, -20.0f); }},
        {"tilt -12.5", {{"tilt", "-12.5"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.tilt, 12.5f); }},
        {"MAXTILT sets the lower bound", {{"MAXTILT", "45"}},
         [](const MyInstanceType& r) {
             // Tilt is stored with its sign turned round: the page's 20 upwards becomes -20. A
             // maximum of 45 therefore lands in tiltMin as -45, while the other bound keeps its
             // starting 90.
             EXPECT_EQ(r.tiltMin, -45.0f);
             EXPECT_EQ(r.tiltMax, 90.0f);
         }},
        {"MINTILT sets the upper bound", {{"mintilt", "-30"}},
         [](const MyInstanceType& r) {
             // The same sign change makes the page's minimum of -30 the stored upper bound of 30.
             EXPECT_EQ(r.tiltMax, 30.0f);
             EXPECT_EQ(r.tiltMin, -90.0f);
         }},
        {"maxtilt", {{"maxtilt", "10.25"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.tiltMin, -10.25f); }},
        {"MINTILT", {{"MINTILT", "5"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.tiltMax, -5.0f); }},
        {"DRAGFRICTION true", {{"DRAGFRICTION", "true"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.dragFriction, 1); }},
        {"dragfriction TRUE", {{"dragfriction", "TRUE"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.dragFriction, 1); }},
        {"DRAGFRICTION yes", {{"DRAGFRICTION", "yes"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.dragFriction, 0); }},
        {"TEXT", {{"TEXT", "Hello room"}}, [](const MyInstanceType& r) { EXPECT_EQ(PascalText(r), "Hello room"); }},
        {"text longer than 255 keeps 255", {{"text", longText}},
         [&](const MyInstanceType& r) { EXPECT_EQ(PascalText(r), longText.substr(0, 255)); }},
        {"FONTSIZE", {{"FONTSIZE", "18"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.fontSize, 18); }},
        {"fontsize 12.7", {{"fontsize", "12.7"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.fontSize, 12); }},
        {"AUTOPAN 0 is on at speed 0", {{"AUTOPAN", "0"}},
         [](const MyInstanceType& r) {
             // The attribute being there switches panning on, and its number sets nothing but the
             // speed, so 0 does not mean off.
             EXPECT_EQ(r.autoPan, 1);
             EXPECT_EQ(r.panVelocity, 0.0f);
         }},
        {"autopan -10 pans the other way", {{"autopan", "-10"}},
         [](const MyInstanceType& r) {
             EXPECT_EQ(r.autoPan, 1);
             EXPECT_EQ(r.panVelocity, -10.0f);
         }},
        {"THUMBNAIL in Safari", {{"THUMBNAIL", "thumbs/room.jpg"}},
         [](const MyInstanceType& r) { EXPECT_STREQ(r.thumbnailURL, "thumbs/room.jpg"); }},
        {"thumbnail in Firefox is ignored", {{"thumbnail", "thumbs/room.jpg"}},
         [](const MyInstanceType& r) { EXPECT_STREQ(r.thumbnailURL, ""); }, TestBrowser::kFirefoxUA},
        {"THUMBNAIL in Netscape is ignored", {{"THUMBNAIL", "t.jpg"}},
         [](const MyInstanceType& r) { EXPECT_STREQ(r.thumbnailURL, ""); }, "Mozilla/5.0 Netscape/8.0"},
        {"THUMBNAIL of 254 characters fits", {{"THUMBNAIL", name254}},
         [&](const MyInstanceType& r) { EXPECT_EQ(std::string(r.thumbnailURL), name254); }},
        {"THUMBNAIL of 255 characters means no thumbnail", {{"THUMBNAIL", "ok.jpg"}, {"THUMBNAIL", name255}},
         [](const MyInstanceType& r) { EXPECT_STREQ(r.thumbnailURL, ""); }},
        {"THUMBSCALE", {{"THUMBSCALE", "0.5"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.thumbnailScale, 0.5f); }},
        {"thumbscale", {{"thumbscale", "2.25"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.thumbnailScale, 2.25f); }},
        {"the later of two wins", {{"PAN", "10"}, {"pan", "20"}}, [](const MyInstanceType& r) { EXPECT_EQ(r.pan, 20.0f); }},
        {"each FOV clamps with its own limits", {{"FOV", "150"}, {"MAXFOV", "160"}, {"FOV", "150"}},
         [](const MyInstanceType& r) { EXPECT_EQ(r.fov, 150.0f); }},
    };

    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for every row, so that a Firefox or Netscape row does not leave its user agent to
        // the rows after it.
        browser.SetUserAgent(c.userAgent ? c.userAgent : TestBrowser::kSafariUA);
        // Starts as an error, so a call that leaves it unwritten fails the check below.
        NPError err = 1;
        NPP npp = browser.NewInstance(c.attrs, &err);
        ASSERT_NE(npp, nullptr);
        EXPECT_EQ(err, NPERR_NO_ERROR);
        // The record is read while the instance is still alive, so this has to come before
        // Destroy.
        c.check(browser.Record(npp));
        browser.Destroy(npp);
    }
}

// Compares an instance made without attributes with one whose attributes should all be passed
// over, among them known names in the wrong case.
TEST(Params, BrowserAttributesAndUnknownNamesChangeNothing) {
    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    NPP plain = browser.NewInstance();
    NPP page = browser.NewInstance({{"src", "room.mov"},
                                    {"width", "640"},
                                    {"height", "480"},
                                    {"type", "video/quicktime"},
                                    {"Controller", "false"},
                                    {"Fov", "20"},
                                    {"PANORAMA", "1"}});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(page, nullptr);
    // Compares whole records, padding included, so a change to a field nobody thought to list here
    // is caught too. It also means that a field which differs from one instance to the next, such
    // as a pointer to its own data, would break this test.
    EXPECT_EQ(memcmp(&browser.Record(plain), &browser.Record(page), sizeof(MyInstanceType)), 0);
}

// Calls the plug-in's entry point directly, because the string pairs of Attrs cannot hold a null
// pointer.
TEST(Params, MissingValuesReadAsEmpty) {
    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    char n0[] = "CONTROLLER", n1[] = "FOV", n2[] = "TEXT", n3[] = "THUMBNAIL", n4[] = "PAN";
    char v4[] = "12.5";
    // The fifth entry has a value but no name. It must be passed over without ending the walk,
    // which PAN behind it proves by arriving as 12.5.
    char* argn[] = {n0, n1, n2, n3, nullptr, n4};
    char* argv[] = {nullptr, nullptr, nullptr, nullptr, v4, v4};
    NPP_t npp{};
    char mime[] = "video/quicktime";
    NPError err = 1;
    CaptureStdout([&] { err = browser.funcs().newp(mime, &npp, NP_EMBED, 6, argn, argv, nullptr); });
    ASSERT_EQ(err, NPERR_NO_ERROR);
    // pdata carries an index into gMyInstances and not an address, hence the cast through an
    // integer.
    const MyInstanceType& r = gMyInstances[(int)(intptr_t)npp.pdata];
    // A null value acts like an empty one: the controller goes off although it is on by default,
    // and FOV reads as 0 and is raised to the lower limit of 10.
    EXPECT_EQ(r.showController, 0);
    EXPECT_EQ(r.fov, 10.0f);
    EXPECT_EQ(r.overlayText[0], 0);
    EXPECT_STREQ(r.thumbnailURL, "");
    EXPECT_EQ(r.pan, 12.5f);
    NPSavedData* save = nullptr;
    CaptureStdout([&] { browser.funcs().destroy(&npp, &save); });
}
