/*
 * libGZIPToolKit - stores one received rule record as a file.
 *
 * The one entry point writes `dataLength` bytes of `data` as the file
 * `fileName` inside `directory`. When the data is base64 text whose decoded
 * bytes start with the gzip magic (1F 8B), the file holds the inflated
 * content; otherwise it holds the data exactly as given.
 *
 *   directory   zero-terminated; names an existing directory. It normally
 *               ends in one separator ("/"; on Windows "\", where "/" is
 *               taken too); one is added when it does not.
 *   dataLength  number of bytes of data, 0 or more (0 stores an empty file).
 *   data        dataLength bytes, not necessarily terminated; may be null
 *               when dataLength is 0.
 *   fileName    zero-terminated plain name: not empty, not "." or "..", no
 *               "/", "\" or control character. A name is never a path, so
 *               a record can never be written outside the directory.
 *
 * The file is replaced atomically: the content goes to a temporary file in
 * the same directory, is flushed to disk, and the temporary file is renamed
 * over the target (on Windows with MoveFileEx, replacing and writing
 * through). An interrupted call leaves the old file or the new one, never a
 * part of it (at most a ".gztk.*.tmp" file stays behind).
 *
 * Returns GZTK_STORED or one of the negative results below. Never throws;
 * safe to call from several threads for different file names.
 */
#ifndef GZIP_TOOLKIT_H
#define GZIP_TOOLKIT_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(GZTK_BUILDING_LIBRARY)
/* The module-definition file exports the entry point, undecorated and at
 * its ordinal; dllexport would add the decorated name as well. */
#define GZTK_API
#else
#define GZTK_API __declspec(dllimport)
#endif
#elif defined(GZTK_BUILDING_LIBRARY)
#define GZTK_API __attribute__((visibility("default")))
#else
#define GZTK_API
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define GZTK_CALL __stdcall
#else
#define GZTK_CALL
#endif

enum GzipToolKitResult {
  /* The file was written. */
  GZTK_STORED = 0,
  /* A null pointer, a negative length or an empty directory. */
  GZTK_BAD_ARGUMENT = -1,
  /* fileName is not a plain name. */
  GZTK_NOT_A_PLAIN_NAME = -2,
  /* The data announced gzip content that does not inflate. */
  GZTK_BAD_GZIP = -3,
  /* The file could not be written (missing directory, no permission, full
   * disk, a directory of that name). */
  GZTK_WRITE_FAILED = -4,
  /* Memory ran out. */
  GZTK_INTERNAL_FAILURE = -5
};

GZTK_API int GZTK_CALL GzipToolKit_StoreFile(const char *directory,
                                             int dataLength, const char *data,
                                             const char *fileName);

#ifdef __cplusplus
}
#endif

#endif /* GZIP_TOOLKIT_H */
