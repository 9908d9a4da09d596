/*
 * Turns a captured exception into a plain RunFailure value by rethrowing it, so that the first
 * matching handler sets the code, message and flags.
 */
#include "run/run_result.h"

#include <new>
#include <utility>

#include "base/errors.h"
#include "run/safe_save.h"

namespace tvx {

RunFailure FailureOf(std::string path, const std::exception_ptr& error) {
  RunFailure failure;
  failure.Path = std::move(path);
  try {
    // The pointer must hold an exception; rethrowing a null one is undefined.
    std::rethrow_exception(error);
  } catch (const NotForcedToDiskError& e) {
    failure.Code = e.Code();
    failure.Message = e.what();
    failure.Placed = true;
  } catch (const BackupError& e) {
    failure.Code = e.Code();
    failure.Message = e.what();
    failure.NoBackup = true;
  } catch (const IoError& e) {
    failure.Code = e.Code();
    failure.Message = e.what();
  } catch (const std::bad_alloc&) {
    // Memory is the process's, not the file's: the path would only mislead.
    failure.Path.clear();
    failure.Message = "out of memory";
    failure.OutOfMemory = true;
  } catch (const std::exception& e) {
    // Has to come after bad_alloc, itself a std::exception, or running out of memory would keep
    // the path and lose its flag.
    failure.Message = e.what();
  } catch (...) {
    failure.Message = "unknown error";
  }
  return failure;
}

}  // namespace tvx
