// Presses on the controller bar and the two web pages it opens.
#include <stdio.h>
#include <string.h>

#include "main.h"
#include "ogl.h"
#include "cube.h"
#include "prefs.h"
#include "mac_specific.h"
#include "InternetConfig.h"

static const char kDefaultHomePage[] = "https://orvalund.example/";
static const char kDefaultDirectoryHost[] = "https://orvalund.example";
static const char kDirectoryPath[] = "/pano/plugin/vrdirectory.html";

// The home page and the directory host are settings of the bundle; a value that is missing
// or would not fit a Pascal string gives way to the built-in one.
static void GetHomePageURL(Str255 url) {
    const char* value = (const char*)CFBundleGetValueForInfoDictionaryKey(gBundle, CFSTR("homepage"));
    if (value == NULL || value[0] == 0 || strlen(value) > 255) value = kDefaultHomePage;
    c2pstrcpy(url, value);
}

static void GetDirectoryURL(Str255 url) {
    const char* host = (const char*)CFBundleGetValueForInfoDictionaryKey(gBundle, CFSTR("directory_host"));
    if (host == NULL || host[0] == 0 || strlen(host) + strlen(kDirectoryPath) > 255) host = kDefaultDirectoryHost;
    char full[256];
    snprintf(full, sizeof(full), "%s%s", host, kDirectoryPath);
    c2pstrcpy(url, full);
}

OSStatus LaunchURL(ConstStr255Param urlStr) {
    ICInstance inst;
    OSStatus err = ICStart(&inst, 0x78787878);   // 'xxxx'
    if (err != 0) {
        printf("LaunchURL: ICStart failed %d\n", (int)err);
        return err;
    }
    long selStart = 0;
    long selEnd = urlStr[0];
    const unsigned char noHint[1] = {0};
    err = ICLaunchURL(inst, noHint, urlStr + 1, urlStr[0], &selStart, &selEnd);
    if (err != 0) printf("LaunchURL: ICLaunchURL failed %d\n", (int)err);
    ICStop(inst);
    return err;
}

// Holds the zoom while the button is down; every frame refreshes frameTime, so the rate is
// 40 degrees per second whatever the frame rate.
static void HoldZoomButton(int i, Boolean zoomIn) {
    MyInstanceType* me = &gMyInstances[i];
    if (zoomIn)
        me->zoomInHilite = 1;
    else
        me->zoomOutHilite = 1;
    do {
        ZoomStep(i, zoomIn);
        OGL_DrawScene(i);
    } while (Button());
    if (zoomIn)
        me->zoomInHilite = 0;
    else
        me->zoomOutHilite = 0;
    OGL_DrawScene(i);
}

static Boolean InRange(double v, double low, double high) { return v > low && v < high; }

Boolean CheckClickOnControllerIcon(int i, float x, float y) {
    MyInstanceType* me = &gMyInstances[i];
    if (!me->showController) return false;

    // Divided rather than multiplied by 1/W, so that a press exactly on a bound compares
    // equal to it and stays outside.
    double w = me->controllerScale;
    double nx = (double)x / w;
    double ny = ((double)me->paneHeight - (double)y) / w;
    if (!InRange(ny, 0.02, 0.21)) return false;

    if (me->controllerMinimized) {
        if (InRange(nx, 0.0, 0.2)) {
            me->controllerAnimating = 1;
            me->controllerMinimized = 0;
            me->controllerVelocity = 0.1f;
            return true;
        }
        return false;
    }

    if (InRange(nx, 0.03, 0.217)) {
        HoldZoomButton(i, true);
        return true;
    }
    if (InRange(nx, 0.26, 0.45)) {
        HoldZoomButton(i, false);
        return true;
    }
    if (InRange(nx, 0.52, 0.79)) {
        Str255 url;
        GetHomePageURL(url);
        LaunchURL(url);
        return true;
    }
    if (InRange(nx, 0.82, 1.0)) {
        Str255 url;
        GetDirectoryURL(url);
        LaunchURL(url);
        return true;
    }
    if (InRange(nx, 1.1, 1.27)) {
        DoPrefsDialog(i);
        return true;
    }
    if (InRange(nx, 1.35, 1.53)) {
        me->controllerVelocity = 500.0f;
        me->controllerAnimating = 1;
        me->controllerMinimized = 1;
        return true;
    }
    return false;
}
