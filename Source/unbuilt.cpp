// Weak placeholders for calls still being written; each real definition replaces one.
// This file goes away once every call is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stdio.h>
#include "main.h"
#include "ogl.h"
#include "qtparse.h"
#include "cube.h"
#include "sphere.h"
#include "texture.h"
#include "prefs.h"
#include "mac_specific.h"
// Supplies do-nothing definitions for the plug-in's calls and shared globals, so that the program
// links while some of them have no body yet. A placeholder prints its name to stderr and, where it
// has a result, returns {}, which is zero for these types. Zero is also NPERR_NO_ERROR, noErr and
// GL_NO_ERROR, so a caller that checks only the result carries on as if the work had been done.
// Functions with C++ linkage are matched by name and parameter types, so a definition with other
// parameters becomes an overload and the placeholder stays in use.
__attribute__((weak)) NPError NP_Initialize(NPNetscapeFuncs* browserFuncs) { fprintf(stderr, "UNBUILT NP_Initialize\n"); return {};}
// Leaves the table as the caller passed it. The web host zeroes its table first and then checks
// the entries it needs, so with this placeholder orvalund_host_start returns
// NPERR_INVALID_FUNCTABLE_ERROR and no pane can be made, although the result here is zero.
__attribute__((weak)) NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs) { fprintf(stderr, "UNBUILT NP_GetEntryPoints\n"); return {};}
__attribute__((weak)) void NP_Shutdown(void) { fprintf(stderr, "UNBUILT NP_Shutdown\n"); }
// A zero result makes the web host mark the pane alive and go on to setwindow, though nothing has
// been attached to the instance.
__attribute__((weak)) NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[], NPSavedData* saved) { fprintf(stderr, "UNBUILT NPP_New\n"); return {};}
// *save is not written. The web host sets its pointer to null before the call and frees only a
// non-null one, so it then has nothing to free.
__attribute__((weak)) NPError NPP_Destroy(NPP instance, NPSavedData** save) { fprintf(stderr, "UNBUILT NPP_Destroy\n"); return {};}
__attribute__((weak)) NPError NPP_SetWindow(NPP instance, NPWindow* window) { fprintf(stderr, "UNBUILT NPP_SetWindow\n"); return {};}
// *stype keeps the caller's value, which the web host sets to NP_NORMAL beforehand. The zero
// result opens the stream as far as the host is concerned.
__attribute__((weak)) NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype) { fprintf(stderr, "UNBUILT NPP_NewStream\n"); return {};}
__attribute__((weak)) NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason) { fprintf(stderr, "UNBUILT NPP_DestroyStream\n"); return {};}
__attribute__((weak)) void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname) { fprintf(stderr, "UNBUILT NPP_StreamAsFile\n"); }
// Zero means that no bytes can be taken now, unlike the -1 the web host gives for a pane without
// an open stream. A caller that waits for a positive answer gets no further.
__attribute__((weak)) int32_t NPP_WriteReady(NPP instance, NPStream* stream) { fprintf(stderr, "UNBUILT NPP_WriteReady\n"); return {};}
// Reports zero bytes taken whatever len is, so a caller must not advance its offset by len.
__attribute__((weak)) int32_t NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer) { fprintf(stderr, "UNBUILT NPP_Write\n"); return {};}
__attribute__((weak)) void NPP_Print(NPP instance, NPPrint* platformPrint) { fprintf(stderr, "UNBUILT NPP_Print\n"); }
// Zero says the event was not handled. orvalund_pane_idle ignores this result and compares swap
// counts, so it reports no new frame when nothing was swapped.
__attribute__((weak)) int16_t NPP_HandleEvent(NPP instance, void* event) { fprintf(stderr, "UNBUILT NPP_HandleEvent\n"); return {};}
__attribute__((weak)) void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData) { fprintf(stderr, "UNBUILT NPP_URLNotify\n"); }
// Reports success without writing through value, so the caller's variable holds whatever it held
// before the call.
__attribute__((weak)) NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value) { fprintf(stderr, "UNBUILT NPP_GetValue\n"); return {};}
__attribute__((weak)) NPError NPP_SetValue(NPP instance, NPNVariable variable, void* value) { fprintf(stderr, "UNBUILT NPP_SetValue\n"); return {};}
__attribute__((weak)) void ApplyEmbedParameters(int instanceNum, int16_t argc, char* argn[], char* argv[]) { fprintf(stderr, "UNBUILT ApplyEmbedParameters\n"); }
__attribute__((weak)) void SetInstanceDefaults(int instanceNum, SInt16 browserType) { fprintf(stderr, "UNBUILT SetInstanceDefaults\n"); }
__attribute__((weak)) Boolean CheckClickOnControllerIcon(int i, float x, float y) { fprintf(stderr, "UNBUILT CheckClickOnControllerIcon\n"); return {};}
// Zero reads as noErr even though no page has been opened.
__attribute__((weak)) OSStatus LaunchURL(ConstStr255Param urlStr) { fprintf(stderr, "UNBUILT LaunchURL\n"); return {};}
// A weak definition already satisfies the linker, which does not search a static library just to
// find a stronger one. A real definition therefore has to be linked as an object file, or come
// from a library member that is pulled in for another reason.
__attribute__((weak)) void OGL_InitDrawContext(int instanceNum) { fprintf(stderr, "UNBUILT OGL_InitDrawContext\n"); }
__attribute__((weak)) void OGL_DisposeDrawContext(int instanceNum) { fprintf(stderr, "UNBUILT OGL_DisposeDrawContext\n"); }
__attribute__((weak)) void OGL_DrawScene(int instanceNum) { fprintf(stderr, "UNBUILT OGL_DrawScene\n"); }
// Returns GL_NO_ERROR without calling glGetError, so an error GL has recorded stays pending for
// the next real query.
__attribute__((weak)) GLenum OGL_CheckError(void) { fprintf(stderr, "UNBUILT OGL_CheckError\n"); return {};}
// Neither this nor OGL_PopState touches GL, so state changed between the two calls stays changed.
__attribute__((weak)) void OGL_PushState(void) { fprintf(stderr, "UNBUILT OGL_PushState\n"); }
__attribute__((weak)) void OGL_PopState(void) { fprintf(stderr, "UNBUILT OGL_PopState\n"); }
__attribute__((weak)) void Set2DSpriteState(int instanceNum) { fprintf(stderr, "UNBUILT Set2DSpriteState\n"); }
__attribute__((weak)) void DrawASprite(MySpriteType* sprite, float x, float y, float scale, Boolean yIsBottom) { fprintf(stderr, "UNBUILT DrawASprite\n"); }
__attribute__((weak)) void OGL_DrawString(int instanceNum, ConstStr255Param s, GLint x, GLint y) { fprintf(stderr, "UNBUILT OGL_DrawString\n"); }
__attribute__((weak)) void OGL_DrawInt(int instanceNum, int f, GLint x, GLint y) { fprintf(stderr, "UNBUILT OGL_DrawInt\n"); }
__attribute__((weak)) void OGL_DrawFloat(int instanceNum, float f, GLint x, GLint y) { fprintf(stderr, "UNBUILT OGL_DrawFloat\n"); }
// theString is not written. A Str255 keeps its length in its first byte, so an uninitialised one
// passed on to a drawing call has an arbitrary length.
__attribute__((weak)) void NumToString(SInt32 theNum, Str255 theString) { fprintf(stderr, "UNBUILT NumToString\n"); }
__attribute__((weak)) void FloatToDrawString(float f, Str255 out) { fprintf(stderr, "UNBUILT FloatToDrawString\n"); }
__attribute__((weak)) void DrawControllerBar(int instanceNum) { fprintf(stderr, "UNBUILT DrawControllerBar\n"); }
__attribute__((weak)) SInt32 ReadMovieAtom(void) { fprintf(stderr, "UNBUILT ReadMovieAtom\n"); return {};}
__attribute__((weak)) void ResetMovieReader(void) { fprintf(stderr, "UNBUILT ResetMovieReader\n"); }
// The zero result does not show that a panorama was loaded. The load benchmark tests texturesReady
// instead, and with this placeholder it reports that the panorama did not load.
__attribute__((weak)) OSErr ParseQTMovie(int instanceNum) { fprintf(stderr, "UNBUILT ParseQTMovie\n"); return {};}
__attribute__((weak)) void DrawTheCube(int instanceNum) { fprintf(stderr, "UNBUILT DrawTheCube\n"); }
__attribute__((weak)) void UpdateCubeDrift(int instanceNum, Boolean doFriction) { fprintf(stderr, "UNBUILT UpdateCubeDrift\n"); }
__attribute__((weak)) void InteractivelyDragCube(int instanceNum) { fprintf(stderr, "UNBUILT InteractivelyDragCube\n"); }
__attribute__((weak)) void ZoomStep(int instanceNum, Boolean zoomIn) { fprintf(stderr, "UNBUILT ZoomStep\n"); }
__attribute__((weak)) void DrawTheSphere(int instanceNum) { fprintf(stderr, "UNBUILT DrawTheSphere\n"); }
__attribute__((weak)) void LoadEquirectangularImage(int instanceNum) { fprintf(stderr, "UNBUILT LoadEquirectangularImage\n"); }
__attribute__((weak)) void CalcMaxTextureSizeForHardware(int instanceNum) { fprintf(stderr, "UNBUILT CalcMaxTextureSizeForHardware\n"); }
// allowedSize is left as it was, so a caller has to fill it first if it reads it afterwards.
__attribute__((weak)) void CalcAllowedTextureSize(int instanceNum, const Rect* sourceSize, Rect* allowedSize) { fprintf(stderr, "UNBUILT CalcAllowedTextureSize\n"); }
__attribute__((weak)) Boolean ShouldWeInterpolate(SInt32 textureSize) { fprintf(stderr, "UNBUILT ShouldWeInterpolate\n"); return {};}
// Returns a side of 0, which a caller must not divide by or use as the size of an allocation.
__attribute__((weak)) SInt32 CalcTextureSideForMemory(SInt32 vram, SInt32 screenWidth, SInt32 screenHeight, int numTextures, int bytesPerTexel, Boolean nonPowerOfTwo) { fprintf(stderr, "UNBUILT CalcTextureSideForMemory\n"); return {};}
// 0 is GL's default texture, not a newly made one. The load benchmark skips only faces equal to
// 0xFEEDFACE, so a 0 stored in faceTextures would be counted as a texture.
__attribute__((weak)) SInt32 MakeTextureFromBuffer(Boolean nonPower2, UInt8* buffer, SInt32 width, SInt32 height, Boolean hasAlpha, Boolean compressIt) { fprintf(stderr, "UNBUILT MakeTextureFromBuffer\n"); return {};}
__attribute__((weak)) void LoadSpritesForInstance(int i) { fprintf(stderr, "UNBUILT LoadSpritesForInstance\n"); }
__attribute__((weak)) void LoadThumbnail(int instanceNum, const char* urlPath) { fprintf(stderr, "UNBUILT LoadThumbnail\n"); }
// Returns noErr with data unchanged, so an empty handle stays empty and its size is the only hint
// that nothing arrived.
__attribute__((weak)) OSErr DownloadURL(const char* urlString, Handle data) { fprintf(stderr, "UNBUILT DownloadURL\n"); return {};}
__attribute__((weak)) void InitDefaultPrefs(void) { fprintf(stderr, "UNBUILT InitDefaultPrefs\n"); }
// Returns noErr without touching gPrefs. With InitDefaultPrefs a placeholder as well, the settings
// keep their start-up values.
__attribute__((weak)) OSErr LoadPrefs(void) { fprintf(stderr, "UNBUILT LoadPrefs\n"); return {};}
__attribute__((weak)) void SavePrefs(void) { fprintf(stderr, "UNBUILT SavePrefs\n"); }
__attribute__((weak)) void DoPrefsDialog(int instanceNum) { fprintf(stderr, "UNBUILT DoPrefsDialog\n"); }
__attribute__((weak)) OSErr DoPlatformSpecificInit_Mac(void) { fprintf(stderr, "UNBUILT DoPlatformSpecificInit_Mac\n"); return {};}
__attribute__((weak)) void DoPlatformSpecificShutdown_Mac(void) { fprintf(stderr, "UNBUILT DoPlatformSpecificShutdown_Mac\n"); }
// Neither *theGWorld nor *buffer is set, despite the noErr result. A caller that frees or draws
// from them needs to have set both to null first.
__attribute__((weak)) OSErr DrawJPEGFromRAMIntoBuffer_Mac(const void* jpegData, SInt32 size, GWorldPtr* theGWorld, UInt8** buffer) { fprintf(stderr, "UNBUILT DrawJPEGFromRAMIntoBuffer_Mac\n"); return {};}
__attribute__((weak)) OSErr DrawTIFFIntoBuffer_Mac(const FSSpec* myFSSpec, UInt8** buffer) { fprintf(stderr, "UNBUILT DrawTIFFIntoBuffer_Mac\n"); return {};}
__attribute__((weak)) void CopyPixelsFromBufferToBuffer_Mac(GWorldPtr fromWorld, GWorldPtr toWorld, const Rect* fromRect, const Rect* toRect, Boolean interpolate) { fprintf(stderr, "UNBUILT CopyPixelsFromBufferToBuffer_Mac\n"); }
__attribute__((weak)) SInt32 ScaleTempImageToTexture_Mac(int instanceNum, GWorldPtr gworld, UInt8* buffer, Rect textureRect, Boolean supportsCompression) { fprintf(stderr, "UNBUILT ScaleTempImageToTexture_Mac\n"); return {};}
__attribute__((weak)) OSErr JPEGToTexture_Mac(int instanceNum, int i, const UInt8* jpegData) { fprintf(stderr, "UNBUILT JPEGToTexture_Mac\n"); return {};}
__attribute__((weak)) void CompositeTiles_Mac(int faceNum, int tileDimensions, int textureSize, int instanceNum) { fprintf(stderr, "UNBUILT CompositeTiles_Mac\n"); }
__attribute__((weak)) void ResizeEquirectangularImage_Mac(int instanceNum) { fprintf(stderr, "UNBUILT ResizeEquirectangularImage_Mac\n"); }
__attribute__((weak)) void ChopEquirectangularIntoTextures_Mac(int instanceNum) { fprintf(stderr, "UNBUILT ChopEquirectangularIntoTextures_Mac\n"); }
__attribute__((weak)) void HandleBrowserEvent_Mac(int i, EventRecord* event) { fprintf(stderr, "UNBUILT HandleBrowserEvent_Mac\n"); }
__attribute__((weak)) Boolean IsMouseInPluginPane(int i, int x, int y) { fprintf(stderr, "UNBUILT IsMouseInPluginPane\n"); return {};}
// Returns noErr without making a context. The frame benchmark looks at the record's aglContext
// after setwindow, not at a result, so it stops there with an error.
__attribute__((weak)) OSErr OGL_CreateDrawContext_Mac(int instanceNum) { fprintf(stderr, "UNBUILT OGL_CreateDrawContext_Mac\n"); return {};}
__attribute__((weak)) void SetPaneClipRect_Mac(int instanceNum) { fprintf(stderr, "UNBUILT SetPaneClipRect_Mac\n"); }
__attribute__((weak)) void OGL_InitFont_Mac(int instanceNum) { fprintf(stderr, "UNBUILT OGL_InitFont_Mac\n"); }
__attribute__((weak)) void OGL_FreeFont_Mac(int instanceNum) { fprintf(stderr, "UNBUILT OGL_FreeFont_Mac\n"); }
__attribute__((weak)) void OGL_DisposeDrawContext_Mac(int instanceNum) { fprintf(stderr, "UNBUILT OGL_DisposeDrawContext_Mac\n"); }
__attribute__((weak)) void OGL_DrawString_Mac(int instanceNum, ConstStr255Param s, GLint x, GLint y) { fprintf(stderr, "UNBUILT OGL_DrawString_Mac\n"); }
__attribute__((weak)) void CalcFramesPerSecond_Mac(int instanceNum) { fprintf(stderr, "UNBUILT CalcFramesPerSecond_Mac\n"); }

// Static storage starts as zeros, apart from what the type's own initialisers set. A global
// variable's symbol carries no type, so the linker does not report a replacement whose type or
// array length differs; both have to come from the shared headers.
__attribute__((weak)) MyInstanceType gMyInstances[kMaxInstances];
// Null until something assigns it, so a call through it before then crashes.
__attribute__((weak)) NPN_UserAgentProcPtr NPN_UserAgent;
__attribute__((weak)) SInt16 gMovfRefNum;
__attribute__((weak)) UInt32 gCurrentTrackMedia;
__attribute__((weak)) Boolean gAlreadyGotVideoMedia;
__attribute__((weak)) Boolean gFoundJPEGs;
__attribute__((weak)) Boolean gImagesAreTiled;
__attribute__((weak)) SInt32 gNumTilesPerImage;
// This array and gVideoSampleSize have the same bound, so an index below kMaxVideoSamples fits
// both; nothing here checks it.
__attribute__((weak)) SInt32 gVideoChunkOffset[kMaxVideoSamples];
__attribute__((weak)) SInt32 gVideoSampleSize[kMaxVideoSamples];
// The three tile arrays share the bound kMaxTiles and start as null pointers and zero sizes, so an
// unused tile can be told by its null entry.
__attribute__((weak)) GWorldPtr gTileGWorlds[kMaxTiles];
__attribute__((weak)) UInt8* tileBuffers[kMaxTiles];
__attribute__((weak)) SInt32 gTileSize[kMaxTiles];
__attribute__((weak)) PrefsType gPrefs;
__attribute__((weak)) CFBundleRef gBundle;
__attribute__((weak)) IBNibRef gNibs;
__attribute__((weak)) SInt16 gPrefsFolderVRefNum;
__attribute__((weak)) SInt32 gPrefsFolderDirID;
__attribute__((weak)) FSRef gMyResourcesFolderFSRef;
__attribute__((weak)) FSSpec gMyResourcesFolderFSSpec;
__attribute__((weak)) Rect gTempImageRect;
// Starts null, as does gTempImageGWorld, so passing it to free before an image is loaded does
// nothing.
__attribute__((weak)) UInt8* gTempImageBuffer;
__attribute__((weak)) GWorldPtr gTempImageGWorld;
__attribute__((weak)) GDHandle gGDevice;
