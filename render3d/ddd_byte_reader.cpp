/*
 * Hands out a stream's bytes through a 64 KiB buffer: Take and Next drain it and call Fill once at
 * reaches have, and unread counts what the stream still holds.
 */
#include "render3d/ddd_byte_reader.h"

#include <cstring>

#include "runtime/growable_array.h"

DddByteReader::DddByteReader(FileStream& s) : stream(s) {
  unread = stream.Size() - int64_t(stream.position);
  if (unread < 0) unread = 0;
}

bool DddByteReader::Fill() {
  if (unread <= 0) return false;
  if (at > 0 && at < have) memmove(buffer, buffer + at, size_t(have - at));
  have -= at;
  at = 0;
  // Both callers arrive with at equal to have, so room is the full 65536 here: 70000 unread bytes
  // come in as 65536 and then 4464.
  int32_t room = int32_t(sizeof buffer) - have;
  int32_t n = unread < room ? int32_t(unread) : room;
  if (n <= 0) return false;
  if (!stream.Read(buffer + have, n)) {
    unread = 0;  // the file changed under us: what is left reads as the end
    return false;
  }
  have += n;
  unread -= n;
  return true;
}

bool DddByteReader::Take(void* destination, int32_t n) {
  // Checked before the loop so that a request past the end fails before at moves.
  if (n < 0 || int64_t(n) > BytesLeft()) return false;
  auto* out = static_cast<uint8_t*>(destination);
  while (n > 0) {
    if (at == have && !Fill()) return false;
    int32_t piece = have - at < n ? have - at : n;
    memcpy(out, buffer + at, size_t(piece));
    out += piece;
    at += piece;
    n -= piece;
  }
  return true;
}

int DddByteReader::Next() {
  if (at == have && !Fill()) return -1;
  return buffer[at++];
}

int64_t GrowthCapacity(int64_t n, int32_t growBy, int32_t minCapacity) {
  return GrowableArrayCapacity(0, n, growBy, minCapacity);
}
