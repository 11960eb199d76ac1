// Write + flush + rename of a file, with nothing else around it.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Replaces <folder>/bare.json with the bytes through <folder>/bare.tmp;
// 0 or the errno of the step that failed.
int bare_save(const char* folder, const char* bytes, size_t length);

// The same with a file that has no name until it is flushed, then is linked
// as <folder>/bare-unnamed.tmp and renamed over <folder>/bare-unnamed.json.
int bare_save_unnamed(const char* folder, const char* bytes, size_t length);

#ifdef __cplusplus
}
#endif
