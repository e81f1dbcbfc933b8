/*
 * Keeps one error code per thread and translates between errno values, those codes and English
 * messages. Platform code that fails in a system call passes errno to SetLastErrorFromErrno, which
 * maps and stores it, while code that finds the failure itself stores a code directly. The
 * translation loses detail, because several errno values share one code.
 */
#include "platform/lasterror.h"

#include <cerrno>

namespace plat {

namespace {
// Each thread starts with ERROR_SUCCESS and never sees another thread's failures.
thread_local DWORD t_last_error = ERROR_SUCCESS;
}

void SetLastError(DWORD code) { t_last_error = code; }

DWORD GetLastError() { return t_last_error; }

DWORD ErrnoToError(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    // ENOENT alone does not tell a missing file from a missing parent folder, so a caller that
    // needs ERROR_PATH_NOT_FOUND for the latter must look at the parent itself.
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    // File creation that meets an existing name gives this code too; no errno maps to
    // ERROR_FILE_EXISTS.
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    // A used-up quota counts as a full disk, even if the disk has room.
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBUSY: return ERROR_BUSY;
    // On Linux EAGAIN has the same value, so it is covered here and a separate case for it would
    // not compile.
    case EWOULDBLOCK: return ERROR_LOCK_VIOLATION;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case EIO: return ERROR_IO_DEVICE;
    // Values without a case, such as EINTR or ERANGE, end here, so this code says only that
    // something failed.
    default: return ERROR_INVALID_FUNCTION;
  }
}

// Takes the value as an argument, so a caller that must clean up first can save errno before other
// calls change it. Passing 0 clears the last error.
DWORD SetLastErrorFromErrno(int err) {
  const DWORD code = ErrnoToError(err);
  t_last_error = code;
  return code;
}

// The texts are string literals: they stay valid for the whole run and must not be freed. Some
// codes here, such as ERROR_SHARING_VIOLATION, come from no errno and are only set directly.
const char* LastErrorText(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_INVALID_FUNCTION: return "Incorrect function.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES: return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_NOT_SAME_DEVICE: return "The system cannot move the file to a different disk drive.";
    case ERROR_NO_MORE_FILES: return "There are no more files.";
    case ERROR_WRITE_PROTECT: return "The media is write protected.";
    case ERROR_NOT_READY: return "The device is not ready.";
    case ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process.";
    case ERROR_LOCK_VIOLATION:
      return "The process cannot access the file because another process has locked a portion of the file.";
    case ERROR_HANDLE_EOF: return "Reached the end of the file.";
    case ERROR_NOT_SUPPORTED: return "The request is not supported.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_DIR_NOT_EMPTY: return "The directory is not empty.";
    case ERROR_BUSY: return "The requested resource is in use.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long.";
    case ERROR_OPERATION_ABORTED: return "The I/O operation has been aborted.";
    case ERROR_IO_DEVICE: return "The request could not be performed because of an I/O device error.";
    case ERROR_TIMEOUT: return "This operation returned because the timeout period expired.";
    default: return "Unknown error.";
  }
}

}  // namespace plat
