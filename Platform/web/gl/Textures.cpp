// Textures: names, binding, parameters, glTexImage2D and glTexSubImage2D. Pixel formats and
// compression are in PixelTransfer.cpp.
#include "Context.h"

using namespace ff;

namespace {

// Name 0 is a real texture, one per target, kept outside the map. An unknown name gives null. The
// pointer refers into the context, so it must not be used after glDeleteTextures erases the entry.
Texture* TextureNamed(FFContext* c, GLenum target, GLuint name) {
    if (name == 0) return target == GL_TEXTURE_RECTANGLE_EXT ? &c->defaultRect : &c->default2D;
    auto it = c->textures.find(name);
    return it == c->textures.end() ? nullptr : &it->second;
}

bool IsTextureTarget(GLenum target) { return target == GL_TEXTURE_2D || target == GL_TEXTURE_RECTANGLE_EXT; }

// The result is not null as long as each bound name is in the map. glBindTexture creates the entry
// before binding it, glDeleteTextures resets the binding of an erased name to 0, and glPopAttrib
// checks the names it restores.
Texture* BoundTexture(FFContext* c, GLenum target) {
    return TextureNamed(c, target, target == GL_TEXTURE_RECTANGLE_EXT ? c->boundRect : c->bound2D);
}

// Runs while a texture's target is still 0 and fixes it; glBindTexture then refuses the other
// target. Sending all four parameters starts the WebGL object in step with the fields here. They
// go to GL_TEXTURE_2D for both targets, as WebGL has no rectangle target.
void SetUpNewTarget(FFContext* c, Texture* t, GLenum target) {
    t->target = target;
    if (target == GL_TEXTURE_RECTANGLE_EXT) {
        // The rectangle target's defaults; they are also what WebGL needs for any size.
        t->minFilter = GL_LINEAR;
        t->wrapS = t->wrapT = GL_CLAMP_TO_EDGE;
    }
    BindForWebGL(c, t);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)t->minFilter);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)t->magFilter);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)t->wrapS);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)t->wrapT);
}

// Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, but 96 & 95 is 64.
// Zero and negative sizes are ruled out first.
bool IsPowerOfTwo(GLsizei v) { return v > 0 && (v & (v - 1)) == 0; }

bool UsesMipmaps(GLenum filter) { return filter != GL_NEAREST && filter != GL_LINEAR; }

// A texture that cannot be sampled leaves fragments untextured, as fixed-function GL does.
bool IsComplete(const FFContext* c, const Texture* t) {
    // Bit n of levels says that level n holds an image, so bit 0 is the base image.
    if (!(t->levels & 1u) || t->width == 0 || t->height == 0) return false;
    if (UsesMipmaps(t->minFilter)) {
        int top = 0;
        // Halving the longer side counts the levels below the base. For 256 by 64, top is 8 and
        // all is 0x1ff, so levels 0 to 8 must be present. The guard at 31 avoids a shift by 32,
        // which is undefined.
        for (GLsizei s = t->width > t->height ? t->width : t->height; s > 1; s >>= 1) top++;
        unsigned all = (top >= 31) ? 0xffffffffu : ((1u << (top + 1)) - 1u);
        if ((t->levels & all) != all) return false;
    }
    if (c->version < 2 && !(IsPowerOfTwo(t->width) && IsPowerOfTwo(t->height))) {
        // WebGL 1 samples such a texture only clamped and without mipmaps.
        if (UsesMipmaps(t->minFilter) || t->wrapS != GL_CLAMP_TO_EDGE || t->wrapT != GL_CLAMP_TO_EDGE) return false;
    }
    return true;
}

}  // namespace

namespace ff {

// WebGL's one 2D binding on unit 0 serves both of our targets.
void BindForWebGL(FFContext* c, Texture* t) {
    (void)c;
    // The WebGL object is made on first use, and webgl at 0 means there is none yet. This keeps
    // glGenTextures free of WebGL calls.
    if (!t->webgl) emscripten_glGenTextures(1, &t->webgl);
    emscripten_glActiveTexture(GL_TEXTURE0);
    emscripten_glBindTexture(GL_TEXTURE_2D, t->webgl);
}

// The texture the fragments take: rectangle before 2D, as fixed-function GL ranks the targets.
Texture* ActiveTexture(FFContext* c) {
    Texture* t = nullptr;
    // An enabled rectangle target decides alone: if its texture is incomplete the result is null,
    // even when 2D is enabled with a complete texture.
    if (c->enables.textureRect)
        t = BoundTexture(c, GL_TEXTURE_RECTANGLE_EXT);
    else if (c->enables.texture2D)
        t = BoundTexture(c, GL_TEXTURE_2D);
    return t && IsComplete(c, t) ? t : nullptr;
}

}  // namespace ff

extern "C" void glGenTextures(GLsizei n, GLuint* textures) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if (n < 0) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    for (GLsizei i = 0; i < n; i++) {
        while (c->nextTexture == 0 || c->textures.count(c->nextTexture)) c->nextTexture++;
        // Names the program chose itself by binding them are in the map too, so the search above
        // skips them, and it steps over 0 when the counter wraps.
        GLuint name = c->nextTexture++;
        // The entry is stored at once so that the name counts as taken for the rest of this loop
        // and for later calls.
        c->textures[name] = Texture();
        textures[i] = name;
    }
}

extern "C" void glDeleteTextures(GLsizei n, const GLuint* textures) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if (n < 0) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    for (GLsizei i = 0; i < n; i++) {
        GLuint name = textures[i];
        auto it = c->textures.find(name);
        // Zero and unknown names are ignored without an error. A name listed twice is covered as
        // well, since its second turn no longer finds an entry.
        if (name == 0 || it == c->textures.end()) continue;
        // The WebGL name is stored in the entry, so it has to be released before the erase.
        if (it->second.webgl) emscripten_glDeleteTextures(1, &it->second.webgl);
        c->textures.erase(it);
        if (c->bound2D == name) c->bound2D = 0;
        if (c->boundRect == name) c->boundRect = 0;
    }
}

extern "C" void glBindTexture(GLenum target, GLuint texture) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if (!IsTextureTarget(target)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    if (texture != 0) {
        // A name never generated is made by its first bind, as in GL.
        Texture& t = c->textures[texture];
        // A new entry has no target and passes; a texture first bound as 2D and now bound as a
        // rectangle is refused, with the current binding left alone.
        if (t.target != 0 && t.target != target) {
            SetError(c, GL_INVALID_OPERATION);
            return;
        }
        if (t.target == 0) SetUpNewTarget(c, &t, target);
    } else {
        // The default textures get their target and parameters on first use too. Apart from that
        // setup only the name is recorded; WebGL's binding is made by BindForWebGL when a texture
        // is needed.
        Texture* t = TextureNamed(c, target, 0);
        if (t->target == 0) SetUpNewTarget(c, t, target);
    }
    (target == GL_TEXTURE_RECTANGLE_EXT ? c->boundRect : c->bound2D) = texture;
}

namespace {

void TexParameter(GLenum target, GLenum pname, GLint value) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if (!IsTextureTarget(target)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    Texture* t = BoundTexture(c, target);
    // Parameters may be set on a default texture that was never bound explicitly. It must be set
    // up first, or a later setup would overwrite the value chosen here with the rectangle
    // defaults.
    if (t->target == 0) SetUpNewTarget(c, t, target);
    GLenum v = (GLenum)value;
    bool rect = target == GL_TEXTURE_RECTANGLE_EXT;
    switch (pname) {
        case GL_TEXTURE_MIN_FILTER:
            // Rectangle textures have no mipmaps, so only the two plain filters pass for them.
            if (v != GL_NEAREST && v != GL_LINEAR &&
                (rect || (v != GL_NEAREST_MIPMAP_NEAREST && v != GL_LINEAR_MIPMAP_NEAREST &&
                          v != GL_NEAREST_MIPMAP_LINEAR && v != GL_LINEAR_MIPMAP_LINEAR))) {
                SetError(c, GL_INVALID_ENUM);
                return;
            }
            t->minFilter = v;
            break;
        case GL_TEXTURE_MAG_FILTER:
            if (v != GL_NEAREST && v != GL_LINEAR) {
                SetError(c, GL_INVALID_ENUM);
                return;
            }
            t->magFilter = v;
            break;
        case GL_TEXTURE_WRAP_S:
        case GL_TEXTURE_WRAP_T: {
            // GL_CLAMP would blend in a border colour this layer does not keep; the edge is the nearest.
            if (v == GL_CLAMP) v = GL_CLAMP_TO_EDGE;
            bool ok = v == GL_CLAMP_TO_EDGE || (!rect && v == GL_REPEAT);
            if (!ok) {
                SetError(c, GL_INVALID_ENUM);
                return;
            }
            (pname == GL_TEXTURE_WRAP_S ? t->wrapS : t->wrapT) = v;
            break;
        }
        default:
            SetError(c, GL_INVALID_ENUM);
            return;
    }
    BindForWebGL(c, t);
    // Sends v and not value: a GL_CLAMP request has become GL_CLAMP_TO_EDGE by now, and WebGL does
    // not know GL_CLAMP.
    emscripten_glTexParameteri(GL_TEXTURE_2D, pname, (GLint)v);
}

}  // namespace

extern "C" void glTexParameteri(GLenum target, GLenum pname, GLint param) { TexParameter(target, pname, param); }
extern "C" void glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    // The accepted values are small enumerants that a float holds exactly, so the cast loses
    // nothing.
    TexParameter(target, pname, (GLint)param);
}

extern "C" void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                             GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if (!IsTextureTarget(target)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    bool rect = target == GL_TEXTURE_RECTANGLE_EXT;
    bool opaque = false, compress = false;
    switch (internalformat) {
        // The plain numbers 4 and 3 are the old way to give the format as a component count.
        case 4: case GL_RGBA: case GL_RGBA8:
            break;
        case 3: case GL_RGB: case GL_RGB8:
            // The upload is RGBA in any case; for these formats ConvertToRGBA sets each alpha byte
            // of supplied pixels to 255.
            opaque = true;
            break;
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
            if (!c->dxt) {
                SetError(c, GL_INVALID_ENUM);
                return;
            }
            compress = true;
            break;
        default:
            SetError(c, GL_INVALID_VALUE);
            return;
    }
    if (!AcceptedUpload(format, type)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    GLint maxLevel = 0;
    // The limits follow from the largest size. With 4096, maxLevel is 12, and level 3 may measure
    // at most 4096 >> 3 = 512 on a side. The level is tested before the shifts, so they never see
    // a negative or oversized count.
    for (GLint s = c->maxTextureSize; s > 1; s >>= 1) maxLevel++;
    if (level < 0 || level > maxLevel || (rect && level != 0) || border != 0 || width < 0 || height < 0 ||
        width > (c->maxTextureSize >> level) || height > (c->maxTextureSize >> level)) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    Texture* t = BoundTexture(c, target);
    if (t->target == 0) SetUpNewTarget(c, t, target);
    std::vector<uint8_t> rgba;
    // The caller's row length, skips, alignment and byte order are used up here, and rgba comes
    // out tightly packed. Null pixels give zero bytes, so the new image has defined contents.
    ConvertToRGBA(c->unpack, width, height, format, type, pixels, opaque, &rgba);
    BindForWebGL(c, t);
    // Tells WebGL that rows have no padding. A row 3 pixels wide is 12 bytes, and an alignment of
    // 8 would make it expect 16.
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // WebGL may refuse a compressed size (some want whole blocks); the picture then goes up plain.
    bool compressed = false;
    if (compress && width > 0 && height > 0) {
        std::vector<uint8_t> blocks;
        CompressDXT3(rgba, width, height, &blocks);
        // Takes an error left by earlier calls, so that the check after the upload does not
        // mistake it for a refusal of the compressed image.
        TakeWebGLError(c);
        emscripten_glCompressedTexImage2D(GL_TEXTURE_2D, level, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, width, height, 0,
                                          (GLsizei)blocks.size(), blocks.data());
        compressed = TakeWebGLError(c) == GL_NO_ERROR;
    }
    if (!compressed) {
        emscripten_glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                width > 0 && height > 0 ? rgba.data() : nullptr);
        GLenum refused = TakeWebGLError(c);
        if (refused != GL_NO_ERROR) {
            // Out of memory above all: the texture keeps no image, and the caller hears of it.
            SetError(c, refused);
            // With no level marked, IsComplete fails and ActiveTexture returns null, so the
            // texture is not sampled. A refused higher level leaves the existing record as it was.
            if (level == 0) t->levels = 0;
            return;
        }
    }
    if (level == 0) {
        t->width = width;
        t->height = height;
        // Records what was really uploaded, not what was asked for: a DXT3 request that fell back
        // to plain RGBA can still be changed by glTexSubImage2D.
        t->compressed = compressed;
        // A new base image forgets the higher levels, so they count again only when uploaded after
        // it.
        t->levels = (width > 0 && height > 0) ? 1u : 0u;
    } else if (width > 0 && height > 0) {
        t->levels |= 1u << level;
    }
}

extern "C" void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if (!IsTextureTarget(target)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    if (!AcceptedUpload(format, type)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    Texture* t = BoundTexture(c, target);
    // Only a base image that already exists can be updated, and the area must lie inside it. In a
    // texture 256 wide, xoffset 200 allows a width of 56; 57 would end at 257 and is refused.
    if (level != 0 || !(t->levels & 1u) || xoffset < 0 || yoffset < 0 || width < 0 || height < 0 ||
        xoffset + width > t->width || yoffset + height > t->height) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    // Plain RGBA pixels cannot be written into an image stored as DXT3 blocks.
    if (t->compressed) {
        SetError(c, GL_INVALID_OPERATION);
        return;
    }
    // Null pixels leave the image untouched here, where glTexImage2D would fill it with zeros.
    if (width == 0 || height == 0 || !pixels) return;
    std::vector<uint8_t> rgba;
    ConvertToRGBA(c->unpack, width, height, format, type, pixels, false, &rgba);
    BindForWebGL(c, t);
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    emscripten_glTexSubImage2D(GL_TEXTURE_2D, 0, xoffset, yoffset, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                               rgba.data());
    GLenum refused = TakeWebGLError(c);
    // The caller learns of a refusal, while the texture's size and levels stay recorded, since
    // this call does not redefine the image.
    if (refused != GL_NO_ERROR) SetError(c, refused);
}
