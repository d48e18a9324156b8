/*
 * Writes a whole file through the platform layer and, when that fails, passes its failure text on
 * to the error code and the user notice; the caller just gets false.
 */
#include "system/saving.h"

#include "platform/files.h"
#include "runtime/error_words.h"
#include "system/memory_files.h"
#include "system/user_notices.h"

bool SaveFileReporting(const std::string& target, const std::string& bytes, const char* what) {
  std::string failure;
  if (platform::SaveWholeFile(target.c_str(), bytes.data(), int64_t(bytes.size()), failure)) return true;
  ReportFailedSave(target, what, failure);
  return false;
}

void ReportFailedSave(const std::string& target, const char* what, const std::string& failure) {
  // The code of a failed write.
  SetLastErrorCode(kErrorNoSuchFile);
  std::string shown = target.empty() ? std::string("(no name)") : target;
  // Memory file names are shown as given. With no target and no failure text, the message reads
  // "(no name) (the save failed)".
  if (!target.empty() && !IsMemoryFileName(target.c_str())) platform::AbsoluteName(target.c_str(), shown);
  ReportUserFailure(std::string(what) + " was not saved to " + shown + " (" +
                    (failure.empty() ? std::string("the save failed") : failure) + "); the old file is kept");
}
