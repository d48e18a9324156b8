// Which extensions the context lists, and the lookup of their entry points into the real GL
// table (frame/gl_table.h): each is null there unless the extension that owns it is listed.
#pragma once

// Whether the context lists the extension as a whole word and it is not masked.
bool GlExtensionListed(const char* name);
// Test hook: the space-separated names count as missing whatever the context lists, so a
// fallback can be run on a driver that has everything. Null or "" clears the mask.
void SetGlExtensionMask(const char* names);
bool GlExtensionMasked(const char* name);
// The BGRA read-back rule: either name anywhere in the extension text, unless masked.
bool BgraReadbackListed(const char* extensions);

// Fetches the multitexture, buffer and shader sets, each from its own extension.
void LoadGlEntryPoints();
// Fetches the framebuffer set; logs when framebuffer objects cannot be used.
void LoadFramebufferExtensions();
extern int FramebufferObjectsSupported;
