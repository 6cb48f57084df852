// The embed element's attributes: each recognised name sets fields of a freshly defaulted
// instance record; everything else (src, width, height, type ...) is skipped.
#include <stdlib.h>
#include <string.h>

#include "main.h"

// Accepts only the two spellings given, so "Controller" in mixed case matches neither and is
// skipped.
static Boolean NameIs(const char* name, const char* upper, const char* lower) {
    return strcmp(name, upper) == 0 || strcmp(name, lower) == 0;
}

// Anything else counts as false, including "True", "1", "yes" and the empty string.
static Boolean IsTrue(const char* value) { return strcmp(value, "TRUE") == 0 || strcmp(value, "true") == 0; }

// Fields without an attribute keep their value, so SetInstanceDefaults has to run first.
// Attributes apply in the order given, and a repeated one replaces the earlier value.
void ApplyEmbedParameters(int instanceNum, int16_t argc, char* argn[], char* argv[]) {
    MyInstanceType* me = &gMyInstances[instanceNum];

    for (int i = 0; i < argc; i++) {
        const char* name = argn[i];
        // strcmp must not be given a null pointer.
        if (name == NULL) continue;
        // An attribute without a value reads as the empty string.
        const char* value = argv[i] ? argv[i] : "";

        if (NameIs(name, "CONTROLLER", "controller")) {
            me->showController = IsTrue(value) ? 1 : 0;
        } else if (NameIs(name, "COMPRESSION", "compression")) {
            // The attribute's sense is reversed in the field: "true" stores 0.
            me->compressionOff = IsTrue(value) ? 0 : 1;
        } else if (NameIs(name, "MINFOV", "minfov") || NameIs(name, "FOVMIN", "fovmin")) {
            // atoi drops a fraction and yields 0 for text that is no number: "22.5" gives 22.
            me->minFOV = (float)atoi(value);
        } else if (NameIs(name, "MAXFOV", "maxfov") || NameIs(name, "FOVMAX", "fovmax")) {
            me->maxFOV = (float)atoi(value);
        } else if (NameIs(name, "FOV", "fov")) {
            me->fov = (float)atoi(value);
            // Clamps to the limits as they stand at this point, from the defaults or from
            // attributes already applied. With MINFOV 20 handled before, FOV 10 becomes 20.
            if (me->fov < me->minFOV)
                me->fov = me->minFOV;
            else if (me->fov > me->maxFOV)
                me->fov = me->maxFOV;
        } else if (NameIs(name, "PAN", "pan")) {
            me->pan = (float)atof(value);
        } else if (NameIs(name, "TILT", "tilt")) {
            // Tilt is stored with its sign reversed: TILT 30 becomes -30.
            me->tilt = -(float)atof(value);
        } else if (NameIs(name, "MAXTILT", "maxtilt")) {
            // The reversed sign also swaps the limits: MAXTILT 40 becomes the lower bound, -40,
            // and MINTILT supplies the upper one.
            me->tiltMin = -(float)atof(value);
        } else if (NameIs(name, "MINTILT", "mintilt")) {
            me->tiltMax = -(float)atof(value);
        } else if (NameIs(name, "DRAGFRICTION", "dragfriction")) {
            me->dragFriction = IsTrue(value) ? 1 : 0;
        } else if (NameIs(name, "TEXT", "text")) {
            // Converted to a Pascal string, the form OGL_DrawString takes.
            c2pstrcpy(me->overlayText, value);
        } else if (NameIs(name, "FONTSIZE", "fontsize")) {
            me->fontSize = atoi(value);
        } else if (NameIs(name, "AUTOPAN", "autopan")) {
            // The attribute's presence turns panning on whatever its value; an empty value gives
            // velocity 0.
            me->autoPan = 1;
            me->panVelocity = (float)atof(value);
        } else if (NameIs(name, "THUMBNAIL", "thumbnail")) {
            // For other browser types the attribute is ignored. An empty thumbnailURL makes
            // NPP_NewStream and OGL_InitDrawContext skip LoadThumbnail.
            if (me->browserType == 0) {
                // A cut name would fetch some other file, so a name that does not fit
                // means no thumbnail at all.
                if (strlen(value) < sizeof(me->thumbnailURL))
                    strcpy(me->thumbnailURL, value);
                else
                    me->thumbnailURL[0] = 0;
            }
        } else if (NameIs(name, "THUMBSCALE", "thumbscale")) {
            me->thumbnailScale = (float)atof(value);
        }
    }
}
