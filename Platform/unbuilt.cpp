// Weak placeholders for calls still being written; each real definition replaces one.
// This file goes away once every call is built.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stdio.h>
#include "MacTypes.h"
#include "Files.h"
#include "Bundle.h"
#include "AGL.h"
#include "Events.h"
#include "Timer.h"
#include "Display.h"
#include "Images.h"
#include "Dialogs.h"
#include "URLAccess.h"
#include "InternetConfig.h"
#include "PlatformHost.h"
// Lets the program link while calls are still being written: each function below is a weak symbol
// that prints its own name to stderr and, unless it is void, returns a value-initialised result.
// An ordinary definition of the same symbol wins at link time, as those in Ports.cpp and
// URLAccess.cpp do when linked in. The bodies share no state and read no argument, so
// out-parameters keep whatever the caller had in them. Zero reads as success for OSErr and
// OSStatus, but as failure or absence for Boolean and pointer results.
extern "C" __attribute__((weak)) void c2pstrcpy(StringPtr dst, const char* src) { fprintf(stderr, "UNBUILT c2pstrcpy\n"); }
extern "C" __attribute__((weak)) void p2cstrcpy(char* dst, ConstStr255Param src) { fprintf(stderr, "UNBUILT p2cstrcpy\n"); }
// The result equals noErr although spec is not filled in, so a caller that checks only the result
// goes on with whatever its FSSpec held before.
extern "C" __attribute__((weak)) OSErr FSMakeFSSpec(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec* spec) { fprintf(stderr, "UNBUILT FSMakeFSSpec\n"); return {};}
// refNum is not assigned. A caller that set it to 0 beforehand passes 0 on to the reads and the
// close that follow.
extern "C" __attribute__((weak)) OSErr FSpOpenDF(const FSSpec* spec, SInt8 permission, SInt16* refNum) { fprintf(stderr, "UNBUILT FSpOpenDF\n"); return {};}
// count is both request and answer in this call. Left alone, it still holds the request: asking
// for 512 bytes gives noErr and a count of 512, with the buffer unchanged.
extern "C" __attribute__((weak)) OSErr FSRead(SInt16 refNum, SInt32* count, void* buffPtr) { fprintf(stderr, "UNBUILT FSRead\n"); return {};}
// As with FSRead, the untouched count together with a zero result looks like a complete write,
// though no byte goes anywhere.
extern "C" __attribute__((weak)) OSErr FSWrite(SInt16 refNum, SInt32* count, const void* buffPtr) { fprintf(stderr, "UNBUILT FSWrite\n"); return {};}
extern "C" __attribute__((weak)) OSErr GetFPos(SInt16 refNum, SInt32* filePos) { fprintf(stderr, "UNBUILT GetFPos\n"); return {};}
// Reports success without moving anything, and GetFPos does not store a position either, so the
// two cannot be used to check each other.
extern "C" __attribute__((weak)) OSErr SetFPos(SInt16 refNum, SInt16 posMode, SInt32 posOff) { fprintf(stderr, "UNBUILT SetFPos\n"); return {};}
// logEOF is not written. A caller that started it at 0 sees an empty file; one that left it
// uninitialised has no usable length.
extern "C" __attribute__((weak)) OSErr GetEOF(SInt16 refNum, SInt32* logEOF) { fprintf(stderr, "UNBUILT GetEOF\n"); return {};}
extern "C" __attribute__((weak)) OSErr FSClose(SInt16 refNum) { fprintf(stderr, "UNBUILT FSClose\n"); return {};}
extern "C" __attribute__((weak)) OSErr FSpCreate(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode scriptTag) { fprintf(stderr, "UNBUILT FSpCreate\n"); return {};}
// Zero here claims that the file was deleted, although it is still on disk.
extern "C" __attribute__((weak)) OSErr FSpDelete(const FSSpec* spec) { fprintf(stderr, "UNBUILT FSpDelete\n"); return {};}
// No directory is made and createdDirID is not set, yet the result is noErr; files meant for the
// new directory then have no valid parent ID.
extern "C" __attribute__((weak)) OSErr DirCreate(SInt16 vRefNum, SInt32 parentDirID, ConstStr255Param directoryName, SInt32* createdDirID) { fprintf(stderr, "UNBUILT DirCreate\n"); return {};}
// Neither the volume nor the directory number is stored, so the pair must not be taken as a folder
// just because the result is 0.
extern "C" __attribute__((weak)) OSErr FindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, SInt16* foundVRefNum, SInt32* foundDirID) { fprintf(stderr, "UNBUILT FindFolder\n"); return {};}
// Both ref and isDirectory stay as they were. The status is 0 even for a path that does not exist.
extern "C" __attribute__((weak)) OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) { fprintf(stderr, "UNBUILT FSPathMakeRef\n"); return {};}
extern "C" __attribute__((weak)) OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, void* catalogInfo, void* outName, FSSpec* fsSpec, FSRef* parentRef) { fprintf(stderr, "UNBUILT FSGetCatalogInfo\n"); return {};}
// Nothing is written to path, not even a terminator, so the buffer is a valid string afterwards
// only if it was one before the call.
extern "C" __attribute__((weak)) OSErr FSSpecGetPOSIXPath(const FSSpec* spec, char* path, size_t pathSize) { fprintf(stderr, "UNBUILT FSSpecGetPOSIXPath\n"); return {};}
extern "C" __attribute__((weak)) OSErr FSRefGetPOSIXPath(const FSRef* ref, char* path, size_t pathSize) { fprintf(stderr, "UNBUILT FSRefGetPOSIXPath\n"); return {};}
// A null bundle means not found, so a caller that tests the reference takes its failure path here,
// unlike with the file calls above, whose zero means success.
extern "C" __attribute__((weak)) CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) { fprintf(stderr, "UNBUILT CFBundleGetBundleWithIdentifier\n"); return {};}
extern "C" __attribute__((weak)) CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle) { fprintf(stderr, "UNBUILT CFBundleCopyResourcesDirectoryURL\n"); return {};}
// Boolean turns the meaning of zero round: false tells the caller that no FSRef was produced,
// which agrees with fsRef being left alone.
extern "C" __attribute__((weak)) Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef) { fprintf(stderr, "UNBUILT CFURLGetFSRef\n"); return {};}
// Releases nothing. That matters only for objects that come from real definitions, since the
// placeholders that create or copy objects return null.
extern "C" __attribute__((weak)) void CFRelease(const void* object) { fprintf(stderr, "UNBUILT CFRelease\n"); }
extern "C" __attribute__((weak)) CFStringRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) { fprintf(stderr, "UNBUILT CFBundleGetValueForInfoDictionaryKey\n"); return {};}
extern "C" __attribute__((weak)) const char* CFBundleGetPOSIXPath(CFBundleRef bundle) { fprintf(stderr, "UNBUILT CFBundleGetPOSIXPath\n"); return {};}
// Returns 0, which is noErr, without setting outNibRef. The reference then reaches
// CreateWindowFromNib and DisposeNibReference as the caller initialised it.
extern "C" __attribute__((weak)) OSStatus CreateNibReferenceWithCFBundle(CFBundleRef bundle, CFStringRef nibName, IBNibRef* outNibRef) { fprintf(stderr, "UNBUILT CreateNibReferenceWithCFBundle\n"); return {};}
extern "C" __attribute__((weak)) void DisposeNibReference(IBNibRef nibRef) { fprintf(stderr, "UNBUILT DisposeNibReference\n"); }
// Null is the usual sign that no pixel format matches, but aglGetError below returns 0, which is
// AGL_NO_ERROR. The pointer has to be tested, not the error code.
extern "C" __attribute__((weak)) AGLPixelFormat aglChoosePixelFormat(const GDHandle* gdevs, GLint ndev, const GLint* attribs) { fprintf(stderr, "UNBUILT aglChoosePixelFormat\n"); return {};}
extern "C" __attribute__((weak)) void aglDestroyPixelFormat(AGLPixelFormat pix) { fprintf(stderr, "UNBUILT aglDestroyPixelFormat\n"); }
extern "C" __attribute__((weak)) AGLContext aglCreateContext(AGLPixelFormat pix, AGLContext share) { fprintf(stderr, "UNBUILT aglCreateContext\n"); return {};}
// The Boolean results in this group are false, so a caller that checks them sees each context
// operation fail, even the destroying of a context.
extern "C" __attribute__((weak)) Boolean aglDestroyContext(AGLContext ctx) { fprintf(stderr, "UNBUILT aglDestroyContext\n"); return {};}
extern "C" __attribute__((weak)) Boolean aglSetDrawable(AGLContext ctx, AGLDrawable draw) { fprintf(stderr, "UNBUILT aglSetDrawable\n"); return {};}
extern "C" __attribute__((weak)) Boolean aglSetCurrentContext(AGLContext ctx) { fprintf(stderr, "UNBUILT aglSetCurrentContext\n"); return {};}
// Stays null whatever was passed to aglSetCurrentContext, because nothing is remembered between
// calls.
extern "C" __attribute__((weak)) AGLContext aglGetCurrentContext(void) { fprintf(stderr, "UNBUILT aglGetCurrentContext\n"); return {};}
extern "C" __attribute__((weak)) Boolean aglUpdateContext(AGLContext ctx) { fprintf(stderr, "UNBUILT aglUpdateContext\n"); return {};}
extern "C" __attribute__((weak)) Boolean aglSetInteger(AGLContext ctx, GLenum pname, const GLint* params) { fprintf(stderr, "UNBUILT aglSetInteger\n"); return {};}
extern "C" __attribute__((weak)) Boolean aglEnable(AGLContext ctx, GLenum pname) { fprintf(stderr, "UNBUILT aglEnable\n"); return {};}
// Has no result through which a caller could notice. In a drawing loop it adds one line to stderr
// for every swap, which can bury other messages.
extern "C" __attribute__((weak)) void aglSwapBuffers(AGLContext ctx) { fprintf(stderr, "UNBUILT aglSwapBuffers\n"); }
extern "C" __attribute__((weak)) GLenum aglGetError(void) { fprintf(stderr, "UNBUILT aglGetError\n"); return {};}
extern "C" __attribute__((weak)) Boolean aglUseFont(AGLContext ctx, GLint fontID, Style face, GLint size, GLint first, GLint count, GLint base) { fprintf(stderr, "UNBUILT aglUseFont\n"); return {};}
// The null handle goes on to GetDeviceBounds, which ignores its argument and so does not
// dereference it.
extern "C" __attribute__((weak)) GDHandle GetMainDevice(void) { fprintf(stderr, "UNBUILT GetMainDevice\n"); return {};}
// All four edges are 0, so a width computed as right minus left is 0 and so is the height. Code
// that divides by either has to expect that.
extern "C" __attribute__((weak)) Rect GetDeviceBounds(GDHandle device) { fprintf(stderr, "UNBUILT GetDeviceBounds\n"); return {};}
extern "C" __attribute__((weak)) WindowRef GetWindowFromPort(CGrafPtr port) { fprintf(stderr, "UNBUILT GetWindowFromPort\n"); return {};}
// False for every window, so code guarded by this test is skipped altogether.
extern "C" __attribute__((weak)) Boolean IsValidWindowPtr(WindowRef window) { fprintf(stderr, "UNBUILT IsValidWindowPtr\n"); return {};}
// globalBounds is not written although the status is noErr; unlike GetDeviceBounds, it does not
// even yield an empty rectangle.
extern "C" __attribute__((weak)) OSStatus GetWindowBounds(WindowRef window, UInt16 regionCode, Rect* globalBounds) { fprintf(stderr, "UNBUILT GetWindowBounds\n"); return {};}
// False means that the button is up, so a loop that runs while the button is held ends at its
// first test.
extern "C" __attribute__((weak)) Boolean Button(void) { fprintf(stderr, "UNBUILT Button\n"); return {};}
// mouseLoc keeps its old value. A caller that reuses one Point sees a pointer that never moves.
extern "C" __attribute__((weak)) void GetMouse(Point* mouseLoc) { fprintf(stderr, "UNBUILT GetMouse\n"); }
extern "C" __attribute__((weak)) UInt32 GetCurrentEventKeyModifiers(void) { fprintf(stderr, "UNBUILT GetCurrentEventKeyModifiers\n"); return {};}
// False means that no event was waiting, and theEvent is not touched. A polling loop goes on
// idling, with one line on stderr for each pass.
extern "C" __attribute__((weak)) Boolean GetNextEvent(EventMask eventMask, EventRecord* theEvent) { fprintf(stderr, "UNBUILT GetNextEvent\n"); return {};}
extern "C" __attribute__((weak)) void SetPort(GrafPtr port) { fprintf(stderr, "UNBUILT SetPort\n"); }
// Does not store a port, so the common pattern of GetPort, SetPort and a later restoring SetPort
// hands back the caller's own initial value.
extern "C" __attribute__((weak)) void GetPort(GrafPtr* port) { fprintf(stderr, "UNBUILT GetPort\n"); }
extern "C" __attribute__((weak)) void SetOrigin(SInt16 h, SInt16 v) { fprintf(stderr, "UNBUILT SetOrigin\n"); }
// The point stays in the coordinates it came in, just as if the port's origin were 0, 0.
extern "C" __attribute__((weak)) void GlobalToLocal(Point* pt) { fprintf(stderr, "UNBUILT GlobalToLocal\n"); }
extern "C" __attribute__((weak)) void LocalToGlobal(Point* pt) { fprintf(stderr, "UNBUILT LocalToGlobal\n"); }
// Time stands still: UpTime, the subtraction and the conversion to nanoseconds each give 0, so a
// measured interval is 0 and a loop waiting for time to pass would not end by itself.
extern "C" __attribute__((weak)) AbsoluteTime UpTime(void) { fprintf(stderr, "UNBUILT UpTime\n"); return {};}
extern "C" __attribute__((weak)) AbsoluteTime SubAbsoluteFromAbsolute(AbsoluteTime leftTime, AbsoluteTime rightTime) { fprintf(stderr, "UNBUILT SubAbsoluteFromAbsolute\n"); return {};}
extern "C" __attribute__((weak)) Nanoseconds AbsoluteToNanoseconds(AbsoluteTime absoluteTime) { fprintf(stderr, "UNBUILT AbsoluteToNanoseconds\n"); return {};}
extern "C" __attribute__((weak)) CGDirectDisplayID CGMainDisplayID(void) { fprintf(stderr, "UNBUILT CGMainDisplayID\n"); return {};}
extern "C" __attribute__((weak)) io_service_t CGDisplayIOServicePort(CGDirectDisplayID display) { fprintf(stderr, "UNBUILT CGDisplayIOServicePort\n"); return {};}
// Null means that the property is absent. It has to be tested before the type check, which does
// not catch it.
extern "C" __attribute__((weak)) CFTypeRef IORegistryEntryCreateCFProperty(io_service_t entry, CFStringRef key, CFAllocatorRef allocator, IOOptionBits options) { fprintf(stderr, "UNBUILT IORegistryEntryCreateCFProperty\n"); return {};}
// Both type ID calls return 0, so comparing CFGetTypeID(x) with CFNumberGetTypeID() is 0 == 0 and
// succeeds for any object, null included.
extern "C" __attribute__((weak)) CFTypeID CFGetTypeID(CFTypeRef cf) { fprintf(stderr, "UNBUILT CFGetTypeID\n"); return {};}
extern "C" __attribute__((weak)) CFTypeID CFNumberGetTypeID(void) { fprintf(stderr, "UNBUILT CFNumberGetTypeID\n"); return {};}
// False is the signal that valuePtr was not written; after the type comparison above has passed,
// this is the test that stops a caller.
extern "C" __attribute__((weak)) Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) { fprintf(stderr, "UNBUILT CFNumberGetValue\n"); return {};}
// noErr with gw unset: the caller's pointer decides what reaches GetGWorldPixMap and
// DisposeGWorld. The pixel memory at baseAddr is neither kept nor changed.
extern "C" __attribute__((weak)) OSErr QTNewGWorldFromPtr(GWorldPtr* gw, OSType pixelFormat, const Rect* boundsRect, CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags, void* baseAddr, SInt32 rowBytes) { fprintf(stderr, "UNBUILT QTNewGWorldFromPtr\n"); return {};}
extern "C" __attribute__((weak)) void DisposeGWorld(GWorldPtr offscreenGWorld) { fprintf(stderr, "UNBUILT DisposeGWorld\n"); }
extern "C" __attribute__((weak)) PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld) { fprintf(stderr, "UNBUILT GetGWorldPixMap\n"); return {};}
extern "C" __attribute__((weak)) Ptr GetPixBaseAddr(PixMapHandle pm) { fprintf(stderr, "UNBUILT GetPixBaseAddr\n"); return {};}
// The usual result is the same pointer that was passed as rect. Here it is null, and rect is not
// filled in, so neither can be read as bounds.
extern "C" __attribute__((weak)) Rect* GetPortBounds(CGrafPtr port, Rect* rect) { fprintf(stderr, "UNBUILT GetPortBounds\n"); return {};}
extern "C" __attribute__((weak)) void SetPixMapComponentCount(PixMapHandle pm, SInt16 cmpCount) { fprintf(stderr, "UNBUILT SetPixMapComponentCount\n"); }
// Drops its arguments: CGRectMake(10, 20, 300, 200) gives a rectangle at 0, 0 with no width or
// height.
extern "C" __attribute__((weak)) CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) { fprintf(stderr, "UNBUILT CGRectMake\n"); return {};}
// False even for two identical rectangles, so code that redraws when a rectangle has changed does
// so every time.
extern "C" __attribute__((weak)) Boolean CGRectEqualToRect(CGRect a, CGRect b) { fprintf(stderr, "UNBUILT CGRectEqualToRect\n"); return {};}
// releaseData is neither stored nor called, so memory that the caller meant to hand over is not
// freed through this provider.
extern "C" __attribute__((weak)) CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size, CGDataProviderReleaseDataCallback releaseData) { fprintf(stderr, "UNBUILT CGDataProviderCreateWithData\n"); return {};}
extern "C" __attribute__((weak)) void CGDataProviderRelease(CGDataProviderRef provider) { fprintf(stderr, "UNBUILT CGDataProviderRelease\n"); }
// Null stands for an image that could not be decoded, whatever the data holds.
extern "C" __attribute__((weak)) CGImageRef CGImageCreateWithJPEGDataProvider(CGDataProviderRef source, const CGFloat* decode, Boolean shouldInterpolate, CGColorRenderingIntent intent) { fprintf(stderr, "UNBUILT CGImageCreateWithJPEGDataProvider\n"); return {};}
extern "C" __attribute__((weak)) CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo, CGDataProviderRef provider, const CGFloat* decode, Boolean shouldInterpolate, CGColorRenderingIntent intent) { fprintf(stderr, "UNBUILT CGImageCreate\n"); return {};}
// Zero for any image, null included. A scale computed from the width or height would divide by
// zero unless the caller tests first.
extern "C" __attribute__((weak)) size_t CGImageGetWidth(CGImageRef image) { fprintf(stderr, "UNBUILT CGImageGetWidth\n"); return {};}
extern "C" __attribute__((weak)) size_t CGImageGetHeight(CGImageRef image) { fprintf(stderr, "UNBUILT CGImageGetHeight\n"); return {};}
extern "C" __attribute__((weak)) void CGImageRelease(CGImageRef image) { fprintf(stderr, "UNBUILT CGImageRelease\n"); }
extern "C" __attribute__((weak)) CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name) { fprintf(stderr, "UNBUILT CGColorSpaceCreateWithName\n"); return {};}
extern "C" __attribute__((weak)) CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) { fprintf(stderr, "UNBUILT CGColorSpaceCreateDeviceRGB\n"); return {};}
extern "C" __attribute__((weak)) void CGColorSpaceRelease(CGColorSpaceRef space) { fprintf(stderr, "UNBUILT CGColorSpaceRelease\n"); }
// No context is made and data is not written, so a bitmap that the caller wraps keeps its
// contents, and the drawing calls below leave it alone too.
extern "C" __attribute__((weak)) CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo) { fprintf(stderr, "UNBUILT CGBitmapContextCreate\n"); return {};}
extern "C" __attribute__((weak)) void CGContextRelease(CGContextRef c) { fprintf(stderr, "UNBUILT CGContextRelease\n"); }
// Saving and restoring do nothing, so the order and balance of the two calls cannot be checked
// against these bodies.
extern "C" __attribute__((weak)) void CGContextSaveGState(CGContextRef c) { fprintf(stderr, "UNBUILT CGContextSaveGState\n"); }
extern "C" __attribute__((weak)) void CGContextRestoreGState(CGContextRef c) { fprintf(stderr, "UNBUILT CGContextRestoreGState\n"); }
extern "C" __attribute__((weak)) void CGContextClipToRect(CGContextRef c, CGRect rect) { fprintf(stderr, "UNBUILT CGContextClipToRect\n"); }
extern "C" __attribute__((weak)) void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image) { fprintf(stderr, "UNBUILT CGContextDrawImage\n"); }
// The status reads as success while contextPtr stays unset; only a caller that cleared it first
// can tell that no context was given.
extern "C" __attribute__((weak)) OSStatus QDBeginCGContext(CGrafPtr port, CGContextRef* contextPtr) { fprintf(stderr, "UNBUILT QDBeginCGContext\n"); return {};}
extern "C" __attribute__((weak)) OSStatus QDEndCGContext(CGrafPtr port, CGContextRef* contextPtr) { fprintf(stderr, "UNBUILT QDEndCGContext\n"); return {};}
// Returns noErr without an importer in gi. The GraphicsImport calls below then also return 0, so a
// whole image load appears to succeed while no pixel is drawn.
extern "C" __attribute__((weak)) OSErr GetGraphicsImporterForFile(const FSSpec* theFile, GraphicsImportComponent* gi) { fprintf(stderr, "UNBUILT GetGraphicsImporterForFile\n"); return {};}
extern "C" __attribute__((weak)) ComponentResult GraphicsImportGetBoundsRect(GraphicsImportComponent ci, Rect* bounds) { fprintf(stderr, "UNBUILT GraphicsImportGetBoundsRect\n"); return {};}
extern "C" __attribute__((weak)) ComponentResult GraphicsImportSetGWorld(GraphicsImportComponent ci, CGrafPtr port, GDHandle gd) { fprintf(stderr, "UNBUILT GraphicsImportSetGWorld\n"); return {};}
extern "C" __attribute__((weak)) ComponentResult GraphicsImportSetQuality(GraphicsImportComponent ci, UInt32 quality) { fprintf(stderr, "UNBUILT GraphicsImportSetQuality\n"); return {};}
extern "C" __attribute__((weak)) ComponentResult GraphicsImportDraw(GraphicsImportComponent ci) { fprintf(stderr, "UNBUILT GraphicsImportDraw\n"); return {};}
extern "C" __attribute__((weak)) OSErr CloseComponent(ComponentInstance aComponentInstance) { fprintf(stderr, "UNBUILT CloseComponent\n"); return {};}
// outWindow is not set although the status is noErr. The window calls that follow ignore their
// argument, so the value goes through them without being dereferenced.
extern "C" __attribute__((weak)) OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow) { fprintf(stderr, "UNBUILT CreateWindowFromNib\n"); return {};}
extern "C" __attribute__((weak)) OSStatus GetControlByID(WindowRef inWindow, const ControlID* inID, ControlRef* outControl) { fprintf(stderr, "UNBUILT GetControlByID\n"); return {};}
extern "C" __attribute__((weak)) void SetControlValue(ControlRef theControl, SInt16 newValue) { fprintf(stderr, "UNBUILT SetControlValue\n"); }
// Gives 0 whatever SetControlValue was passed: storing 1 and reading back yields 0.
extern "C" __attribute__((weak)) SInt16 GetControlValue(ControlRef theControl) { fprintf(stderr, "UNBUILT GetControlValue\n"); return {};}
// The routine is dropped and null returned. InstallEventHandler below accepts that null, reports
// success and never calls a handler.
extern "C" __attribute__((weak)) EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine) { fprintf(stderr, "UNBUILT NewEventHandlerUPP\n"); return {};}
extern "C" __attribute__((weak)) void DisposeEventHandlerUPP(EventHandlerUPP userUPP) { fprintf(stderr, "UNBUILT DisposeEventHandlerUPP\n"); }
extern "C" __attribute__((weak)) EventTargetRef GetWindowEventTarget(WindowRef inWindow) { fprintf(stderr, "UNBUILT GetWindowEventTarget\n"); return {};}
extern "C" __attribute__((weak)) OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes, const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef) { fprintf(stderr, "UNBUILT InstallEventHandler\n"); return {};}
extern "C" __attribute__((weak)) void ShowWindow(WindowRef window) { fprintf(stderr, "UNBUILT ShowWindow\n"); }
// Returns at once instead of waiting for QuitAppModalLoopForWindow, so code after the dialog runs
// immediately and reads control values that no user has set.
extern "C" __attribute__((weak)) OSStatus RunAppModalLoopForWindow(WindowRef inWindow) { fprintf(stderr, "UNBUILT RunAppModalLoopForWindow\n"); return {};}
extern "C" __attribute__((weak)) OSStatus QuitAppModalLoopForWindow(WindowRef inWindow) { fprintf(stderr, "UNBUILT QuitAppModalLoopForWindow\n"); return {};}
extern "C" __attribute__((weak)) void DisposeWindow(WindowRef window) { fprintf(stderr, "UNBUILT DisposeWindow\n"); }
extern "C" __attribute__((weak)) UInt32 GetEventKind(EventRef inEvent) { fprintf(stderr, "UNBUILT GetEventKind\n"); return {};}
extern "C" __attribute__((weak)) UInt32 GetEventClass(EventRef inEvent) { fprintf(stderr, "UNBUILT GetEventClass\n"); return {};}
// Neither outData nor the actual type and size are written, though the status is noErr; the
// caller's buffer keeps its earlier contents.
extern "C" __attribute__((weak)) OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType, EventParamType* outActualType, UInt32 inBufferSize, UInt32* outActualSize, void* outData) { fprintf(stderr, "UNBUILT GetEventParameter\n"); return {};}
// Null signals failure, but MemError below returns 0, so a caller that asks only MemError would go
// on with a null handle.
extern "C" __attribute__((weak)) Handle NewHandle(Size byteCount) { fprintf(stderr, "UNBUILT NewHandle\n"); return {};}
extern "C" __attribute__((weak)) Size GetHandleSize(Handle h) { fprintf(stderr, "UNBUILT GetHandleSize\n"); return {};}
extern "C" __attribute__((weak)) void SetHandleSize(Handle h, Size newSize) { fprintf(stderr, "UNBUILT SetHandleSize\n"); }
extern "C" __attribute__((weak)) void DisposeHandle(Handle h) { fprintf(stderr, "UNBUILT DisposeHandle\n"); }
extern "C" __attribute__((weak)) OSErr MemError(void) { fprintf(stderr, "UNBUILT MemError\n"); return {};}
// Returns noErr and leaves destinationHandle as it was. The definition in URLAccess.cpp has the
// same C symbol and takes its place when both are linked.
extern "C" __attribute__((weak)) OSStatus URLSimpleDownload(const char* url, FSSpec* destination, Handle destinationHandle, URLOpenFlags openFlags, URLSystemEventUPP eventProc, void* userContext) { fprintf(stderr, "UNBUILT URLSimpleDownload\n"); return {};}
extern "C" __attribute__((weak)) OSStatus ICStart(ICInstance* inst, OSType signature) { fprintf(stderr, "UNBUILT ICStart\n"); return {};}
// Status 0 says that the address was launched, and selStart and selEnd are not updated, though no
// program is started.
extern "C" __attribute__((weak)) OSStatus ICLaunchURL(ICInstance inst, ConstStr255Param hint, const void* data, long len, long* selStart, long* selEnd) { fprintf(stderr, "UNBUILT ICLaunchURL\n"); return {};}
extern "C" __attribute__((weak)) OSStatus ICStop(ICInstance inst) { fprintf(stderr, "UNBUILT ICStop\n"); return {};}
// False is the same answer that Ports.cpp gives when no X server can be reached, so a caller needs
// no separate case for it.
extern "C" __attribute__((weak)) Boolean PlatformOpenDisplay(const char* displayName) { fprintf(stderr, "UNBUILT PlatformOpenDisplay\n"); return {};}
extern "C" __attribute__((weak)) void* PlatformXDisplay(void) { fprintf(stderr, "UNBUILT PlatformXDisplay\n"); return {};}
extern "C" __attribute__((weak)) CGrafPtr PlatformNewWindowPort(int width, int height, const char* title) { fprintf(stderr, "UNBUILT PlatformNewWindowPort\n"); return {};}
// 0 is also what the definition in Ports.cpp returns for a port without an X window.
extern "C" __attribute__((weak)) unsigned long PlatformPortXWindow(CGrafPtr port) { fprintf(stderr, "UNBUILT PlatformPortXWindow\n"); return {};}
extern "C" __attribute__((weak)) CGrafPtr PlatformNewOffscreenPort(int width, int height) { fprintf(stderr, "UNBUILT PlatformNewOffscreenPort\n"); return {};}
extern "C" __attribute__((weak)) void PlatformDisposePort(CGrafPtr port) { fprintf(stderr, "UNBUILT PlatformDisposePort\n"); }
// False for every port, so a caller that branches on it takes the window path.
extern "C" __attribute__((weak)) Boolean PlatformPortIsOffscreen(CGrafPtr port) { fprintf(stderr, "UNBUILT PlatformPortIsOffscreen\n"); return {};}
extern "C" __attribute__((weak)) void PlatformResizePort(CGrafPtr port, int width, int height) { fprintf(stderr, "UNBUILT PlatformResizePort\n"); }
// The caller's width and height are left alone, so they need starting values if they are read
// afterwards.
extern "C" __attribute__((weak)) void PlatformGetPortSize(CGrafPtr port, int* width, int* height) { fprintf(stderr, "UNBUILT PlatformGetPortSize\n"); }
extern "C" __attribute__((weak)) void PlatformSetPortGlobalOrigin(CGrafPtr port, int x, int y) { fprintf(stderr, "UNBUILT PlatformSetPortGlobalOrigin\n"); }
extern "C" __attribute__((weak)) void PlatformGetPortGlobalOrigin(CGrafPtr port, int* x, int* y) { fprintf(stderr, "UNBUILT PlatformGetPortGlobalOrigin\n"); }
// Null, but without zeroing the sizes as the definition in Ports.cpp does, so the pointer is the
// only result to test.
extern "C" __attribute__((weak)) const unsigned char* PlatformPortPixels(CGrafPtr port, int* width, int* height) { fprintf(stderr, "UNBUILT PlatformPortPixels\n"); return {};}
extern "C" __attribute__((weak)) void PlatformSetOffscreenScreenSize(int width, int height) { fprintf(stderr, "UNBUILT PlatformSetOffscreenScreenSize\n"); }
extern "C" __attribute__((weak)) void PlatformSetVideoMemoryOverride(SInt64 bytes) { fprintf(stderr, "UNBUILT PlatformSetVideoMemoryOverride\n"); }
extern "C" __attribute__((weak)) void PlatformUseVirtualClock(Boolean on) { fprintf(stderr, "UNBUILT PlatformUseVirtualClock\n"); }
// Stays false even after PlatformUseVirtualClock(true), since the request is not recorded.
extern "C" __attribute__((weak)) Boolean PlatformVirtualClockInUse(void) { fprintf(stderr, "UNBUILT PlatformVirtualClockInUse\n"); return {};}
extern "C" __attribute__((weak)) void PlatformAdvanceClock(UInt64 nanoseconds) { fprintf(stderr, "UNBUILT PlatformAdvanceClock\n"); }
// Stays at 0 however far PlatformAdvanceClock is asked to go, so differences between two readings
// are 0 as well.
extern "C" __attribute__((weak)) UInt64 PlatformClockNanoseconds(void) { fprintf(stderr, "UNBUILT PlatformClockNanoseconds\n"); return {};}
extern "C" __attribute__((weak)) UInt64 PlatformScriptTimeZero(void) { fprintf(stderr, "UNBUILT PlatformScriptTimeZero\n"); return {};}
// Independent of PlatformNoteSwap below, which counts nothing; a caller waiting for this number to
// rise would wait for ever.
extern "C" __attribute__((weak)) unsigned long PlatformSwapCount(void) { fprintf(stderr, "UNBUILT PlatformSwapCount\n"); return {};}
extern "C" __attribute__((weak)) void PlatformSetScript(const PlatformScriptAction* actions, int count, CGrafPtr pointerPort) { fprintf(stderr, "UNBUILT PlatformSetScript\n"); }
// None of the four outputs is written, so a script's pointer position and button state cannot be
// read back from here.
extern "C" __attribute__((weak)) void PlatformScriptState(int* x, int* y, Boolean* buttonDown, UInt32* modifiers) { fprintf(stderr, "UNBUILT PlatformScriptState\n"); }
extern "C" __attribute__((weak)) void PlatformSetHeadless(Boolean on) { fprintf(stderr, "UNBUILT PlatformSetHeadless\n"); }
// False even after PlatformSetHeadless(true), because the two share no variable.
extern "C" __attribute__((weak)) Boolean PlatformIsHeadless(void) { fprintf(stderr, "UNBUILT PlatformIsHeadless\n"); return {};}
extern "C" __attribute__((weak)) void PlatformRegisterBundle(const char* bundleDir) { fprintf(stderr, "UNBUILT PlatformRegisterBundle\n"); }
#include "Internal.h"
// From here to PlatformUnregisterWindow the definitions carry no extern "C". Unless an earlier
// declaration gives them C linkage, the parameter types are part of the symbol, and a definition
// with different ones would stand beside the weak one instead of replacing it.
__attribute__((weak)) CGrafPtr PlatformCurrentPort(void) { fprintf(stderr, "UNBUILT PlatformCurrentPort\n"); return {};}
__attribute__((weak)) void PlatformNoteSwap(void) { fprintf(stderr, "UNBUILT PlatformNoteSwap\n"); }
// False means that no dialog action is due, and action is left unwritten; a dialog loop that asks
// repeatedly gets the same answer each time.
__attribute__((weak)) Boolean PlatformTakeDueDialogAction(PlatformScriptAction* action) { fprintf(stderr, "UNBUILT PlatformTakeDueDialogAction\n"); return {};}
// False tells a caller that the script has nothing left to do, even straight after
// PlatformSetScript was given actions.
__attribute__((weak)) Boolean PlatformScriptHasFutureActions(void) { fprintf(stderr, "UNBUILT PlatformScriptHasFutureActions\n"); return {};}
__attribute__((weak)) void PlatformRegisterWindow(WindowRef w) { fprintf(stderr, "UNBUILT PlatformRegisterWindow\n"); }
__attribute__((weak)) void PlatformUnregisterWindow(WindowRef w) { fprintf(stderr, "UNBUILT PlatformUnregisterWindow\n"); }
#include "Events.h"
// The event is dropped, not queued, so a later GetNextEvent cannot return it. C linkage is spelled
// out again here, so the symbol is the bare name without parameter types.
extern "C" __attribute__((weak)) void PlatformPostEvent(const struct EventRecord* event) { fprintf(stderr, "UNBUILT PlatformPostEvent\n"); }
