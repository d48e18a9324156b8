// Files and folders as the engine sees them. Names are the engine's own: '/' or '\'
// separators, ASCII case ignored when an existing entry is looked up, no drive letters.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Names of this many bytes or more are refused everywhere.
constexpr int kMaxNameBytes = 1024;

enum class EntryKind { None, File, Folder, Other };
enum class SeekOrigin { Begin, Current, End };

// '\' becomes '/'. False for a name that is empty or too long.
bool NormaliseName(const char* name, std::string& out);
// The on-disk name of an existing entry: the exact spelling first, then each path
// component matched ignoring ASCII case (an exact match wins, else the lowest in byte order).
bool ResolveExisting(const char* name, std::string& out);
// The name under which a new entry is created: the parent folder resolved as an existing
// entry, the last component as spelled.
bool ResolveForCreate(const char* name, std::string& out);

// Descriptors: -1 on failure. Read opens regular files only.
int OpenForRead(const char* name);
int OpenForReadWriteNew(const char* name);  // create or truncate, read and write
// Creates the file when missing and stands at its end; the links it follows and the files
// it refuses are a save's (BeginSave). On failure `failure`, when given, says why.
int OpenForAppend(const char* name, std::string* failure = nullptr);
// Reads or writes until n bytes are moved, the end is reached or an error occurs;
// returns the bytes moved, or -1 when nothing was moved because of an error. A write to a
// descriptor that would block (a pipe or device a save writes in place) waits for it, but
// gives up when it took no bytes for the save write timeout (LastFileErrorText says so).
int64_t ReadBytes(int fd, void* dst, int64_t n);
int64_t WriteBytes(int fd, const void* src, int64_t n);
// BRINDLE_SAVE_WRITE_TIMEOUT_MS: the longest a save waits for a pipe or device to take more
// bytes, 1 to 3600000 ms.
constexpr int kDefaultSaveWriteTimeoutMs = 5000;
int SaveWriteTimeoutMs();
int64_t SeekFile(int fd, int64_t offset, SeekOrigin origin);  // new position or -1
int64_t SizeOfOpenFile(int fd);                               // -1 on failure
int PermissionBitsOfOpenFile(int fd);                         // rwx bits of all three, -1 on failure
bool SyncFile(int fd);
void CloseFile(int fd);

EntryKind KindOfEntry(const char* name);
int64_t SizeOfPath(const char* name);  // -1 when not a readable regular file
// True when no entry of that name exists or a component of it is not a folder; false when
// it exists or cannot be examined for another reason (permissions, resources).
bool EntryIsMissing(const char* name);
bool DeleteFileEntry(const char* name);
bool RemoveFolderEntry(const char* name);
bool CreateFolderEntry(const char* name);
bool RenameEntry(const char* from, const char* to);
bool GetCurrentFolder(std::string& out);
bool SetCurrentFolder(const char* name);

// One entry of a folder listing; links are followed to decide what they are.
struct FolderEntry {
  std::string name;
  bool folder = false;
};
// Every entry of a folder in the system's order, "." and ".." included.
bool ListFolder(const char* name, std::vector<FolderEntry>& out);
// An absolute name for an entry: an existing one as it is found on disk, a new one with its
// parent resolved and the rest as spelled, both prefixed with the current folder when relative.
bool AbsoluteName(const char* name, std::string& out);

// Saving: a temporary file "<target>.<pid>.<n>.tmp" made exclusively beside the target,
// renamed over it when complete. Beginning a save removes the temporaries of that target
// left by processes that died while saving. A read-only target (no write permission for
// us, or none for anyone) is never replaced: BeginSave fails, as does OpenForAppend on it.
// The temporary takes the old file's permission bits, and its owner and group where the
// process may give them. A target that is a symbolic link is saved through it: the file it
// names is replaced and the link stays (a dangling link gets its file made where it points),
// except for a link the system would not follow for us, which is refused: in a folder that
// every user may write and where each may remove only their own entries, a link that belongs
// neither to us nor to the folder's owner, on the way or at the end. A name found only by
// ignoring letter case is never a link that is saved through.
// A target that is a device or a pipe is written as it is (no temporary, no rename), and a
// write that it takes nothing of for the save write timeout fails; any other kind of file
// is refused.
struct PendingSave {
  int fd = -1;
  std::string temporary;  // empty for a target written in place
  std::string target;
  // Why the save failed, as a user can read it ("cannot create the file: Permission
  // denied"); set by the step that failed and kept after the save has ended.
  std::string failure;
  int entry = -1;          // its place among the saves under way (AbandonPendingSaves)
  bool abandoned = false;  // its commit found it abandoned by a fatal ending
};
// newFileBits: the permission bits of a target that does not exist yet (less the umask);
// an existing file's own bits are kept whatever they are.
bool BeginSave(const char* target, PendingSave& save, int newFileBits = 0666);
// Writes all n bytes; false, with the failure noted, when that could not be done.
bool WriteSave(PendingSave& save, const void* bytes, int64_t n);
bool CommitSave(PendingSave& save);   // sync, close, rename; false leaves the old file
void AbandonSave(PendingSave& save);  // close and remove the temporary file
// The fatal path: every save under way loses its temporary, so that an ending in the
// middle of saves leaves no temporary and every old file as it was; each such save then
// fails at its commit (`abandoned` set), as does one whose temporary was being made at that
// moment. Safe from a signal handler and beside the threads that save.
void AbandonPendingSaves();
// Writes a whole file through BeginSave/CommitSave.
bool SaveWholeFile(const char* target, const void* bytes, int64_t n);
// The same; on failure `failure` tells which step failed and why, as a user can read it.
bool SaveWholeFile(const char* target, const void* bytes, int64_t n, std::string& failure);

// The system's words for the last failed file call of this thread ("No space left on
// device"); empty when it said nothing.
std::string LastFileErrorText();

// The executable: full path and the folder holding it (no trailing '/').
const std::string& ExecutablePath();
const std::string& ExecutableFolder();

// The engine's private temporary folder, "<tmp>/brindle-<uid>/" with the trailing '/',
// made with mode 0700 and checked to be a folder of ours and not a link. Empty when refused.
std::string PrivateTempFolder();
// Creates a new file exclusively (never through a link); -1 when it exists or fails.
int CreateExclusive(const char* name);

// ${XDG_DATA_HOME:-$HOME/.local/share}/Brindle, made on first use; empty on failure.
std::string ApplicationDataFolder();
// The same name without making anything; empty when neither variable gives a base.
std::string ApplicationDataPath();

}  // namespace platform

namespace platform {
// Opens a log file for appending without following a link; the file must be a regular
// file owned by us. -1 on failure.
int OpenLogForAppend(const char* name);
}  // namespace platform
