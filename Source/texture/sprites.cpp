// Interface sprites: the ten TIFF images of the Resources folder, decoded and made into
// textures for one instance.
#include <stdio.h>
#include <stdlib.h>

#include "texture.h"
#include "Instances.h"
#include "Files.h"
#include "mac_specific.h"

void LoadSpritesForInstance(int i) {
    static const char* const filenames[kNumSprites] = {
        "ui_bar.tif",    "zoomin_off.tif", "zoomin_on.tif", "zoomout_off.tif", "zoomout_on.tif",
        "minimize.tif",  "maximize.tif",   "logo.tif",      "prefs_off.tif",   "prefs_on.tif"};
    MyInstanceType* inst = &gMyInstances[i];

    for (int j = 0; j < kNumSprites; j++) {
        MySpriteType* sprite = &inst->sprites[j];
        c2pstrcpy(gMyResourcesFolderFSSpec.name, filenames[j]);
        OSErr err = FSMakeFSSpec(gMyResourcesFolderFSSpec.vRefNum, gMyResourcesFolderFSSpec.parID,
                                 gMyResourcesFolderFSSpec.name, &gMyResourcesFolderFSSpec);
        if (err != noErr) {
            printf("LoadSpritesForInstance: file not found %d - ", err);
            fputs(filenames[j], stdout);
            putchar('\n');
            continue;
        }
        if (DrawTIFFIntoBuffer_Mac(&gMyResourcesFolderFSSpec, &sprite->buffer) != noErr) {
            puts("LoadSpritesForInstance: DrawTIFFIntoBuffer failed");
            // Whatever the decoder left is no image: the sprite stays empty, as for a missing file.
            free(sprite->buffer);
            sprite->buffer = NULL;
            continue;
        }
        sprite->width = gTempImageRect.right;
        sprite->height = gTempImageRect.bottom;
        sprite->aspectRatio = (float)sprite->height / (float)sprite->width;
        sprite->textureName = (GLuint)MakeTextureFromBuffer(false, sprite->buffer, sprite->width, sprite->height,
                                                            true, inst->compressTextures);
    }
}
