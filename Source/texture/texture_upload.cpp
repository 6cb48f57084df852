// Texture upload: every texture of the system is made here from a pixel buffer of
// alpha, red, green, blue bytes.
#include <string.h>

#include "texture.h"

#ifndef GL_UNPACK_CLIENT_STORAGE_APPLE
#define GL_UNPACK_CLIENT_STORAGE_APPLE 0x85B2
#endif
#ifndef GL_TEXTURE_STORAGE_HINT_APPLE
#define GL_TEXTURE_STORAGE_HINT_APPLE 0x85BC
#endif
#ifndef GL_STORAGE_CACHED_APPLE
#define GL_STORAGE_CACHED_APPLE 0x85BE
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#endif
#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_UNSIGNED_INT_8_8_8_8
#define GL_UNSIGNED_INT_8_8_8_8 0x8035
#endif
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace {

// Whole-name match in the extensions string, so that a longer name sharing the prefix does not count.
bool HasExtension(const char* extensions, const char* name) {
    if (extensions == NULL) return false;
    size_t length = strlen(name);
    for (const char* p = strstr(extensions, name); p != NULL; p = strstr(p + 1, name)) {
        bool startsName = p == extensions || p[-1] == ' ';
        bool endsName = p[length] == '\0' || p[length] == ' ';
        if (startsName && endsName) return true;
    }
    return false;
}

}  // namespace

Boolean TexturesReadClientMemory(void) {
    return HasExtension((const char*)glGetString(GL_EXTENSIONS), "GL_APPLE_client_storage");
}

namespace {

GLuint NewTexture(Boolean nonPower2) {
    GLuint textureName = 0;
    glGenTextures(1, &textureName);
    GLenum target = nonPower2 ? GL_TEXTURE_RECTANGLE_EXT : GL_TEXTURE_2D;
    glBindTexture(target, textureName);
    glTexParameterf(target, GL_TEXTURE_MIN_FILTER, (GLfloat)GL_LINEAR);
    glTexParameterf(target, GL_TEXTURE_MAG_FILTER, (GLfloat)GL_LINEAR);
    glTexParameterf(target, GL_TEXTURE_WRAP_S, (GLfloat)GL_CLAMP_TO_EDGE);
    glTexParameterf(target, GL_TEXTURE_WRAP_T, (GLfloat)GL_CLAMP_TO_EDGE);
    return textureName;
}

// The internal format of uncompressed textures. The unsized GL_RGBA keeps the same eight bits a
// channel and the same texels as GL_RGBA8, and lets implementations that store B, G, R, A take
// our rows as they are instead of converting every pixel.
const GLint kUncompressedFormat = GL_RGBA;

}  // namespace

SInt32 MakeTextureFromBuffer(Boolean nonPower2, UInt8* buffer, SInt32 width, SInt32 height, Boolean hasAlpha,
                             Boolean compressIt) {
    (void)hasAlpha;  // the internal format always keeps alpha
    GLuint textureName = NewTexture(nonPower2);
    GLenum target = nonPower2 ? GL_TEXTURE_RECTANGLE_EXT : GL_TEXTURE_2D;

    // Reading straight from the caller's buffer, where the implementation offers it; asking
    // an implementation without these extensions would raise an error on every load.
    const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
    if (HasExtension(extensions, "GL_APPLE_client_storage")) glPixelStorei(GL_UNPACK_CLIENT_STORAGE_APPLE, 1);
    if (HasExtension(extensions, "GL_APPLE_texture_range"))
        glTexParameteri(target, GL_TEXTURE_STORAGE_HINT_APPLE, GL_STORAGE_CACHED_APPLE);

    if (!compressIt) {
        // On this little-endian machine the bytes A, R, G, B of a pixel read as B, G, R, A
        // from the most significant byte down.
        glTexImage2D(target, 0, kUncompressedFormat, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, buffer);
    } else {
        UInt8* p = buffer;
        for (SInt32 y = 0; y < height; y++) {
            for (SInt32 x = 0; x < width; x++, p += 4) {
                UInt8 alpha = p[0];
                p[0] = p[1];
                p[1] = p[2];
                p[2] = p[3];
                p[3] = alpha;
            }
        }
        glTexImage2D(target, 0, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     buffer);
    }
    return (SInt32)textureName;
}

SInt32 MakeTextureFromImagePart(Boolean nonPower2, const UInt8* image, SInt32 imageWidth, SInt32 left, SInt32 top,
                                SInt32 width, SInt32 height) {
    GLuint textureName = NewTexture(nonPower2);
    GLenum target = nonPower2 ? GL_TEXTURE_RECTANGLE_EXT : GL_TEXTURE_2D;
    // The rows of the part are read where they lie in the image: no copy of them is made.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, imageWidth);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, left);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, top);
    glTexImage2D(target, 0, kUncompressedFormat, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, image);
    glPopClientAttrib();
    return (SInt32)textureName;
}
