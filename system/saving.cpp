#include "system/saving.h"

#include "platform/files.h"
#include "runtime/error_words.h"
#include "system/user_notices.h"

bool SaveFileReporting(const std::string& target, const std::string& bytes, const char* what) {
  std::string failure;
  if (platform::SaveWholeFile(target.c_str(), bytes.data(), int64_t(bytes.size()), failure)) return true;
  // The code of a failed write.
  SetLastErrorCode(kErrorNoSuchFile);
  std::string shown;
  if (!platform::AbsoluteName(target.c_str(), shown)) shown = target;
  ReportUserFailure(std::string(what) + " was not saved to " + shown + " (" + failure + "); the old file is kept");
  return false;
}
