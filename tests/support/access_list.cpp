/*
 * Converts between text and a file's access ACL through libacl, and releases what the library
 * allocated once the result has been copied out.
 */
#include "support/access_list.h"

#include <acl/libacl.h>
#include <sys/acl.h>

#include <cerrno>

namespace tvx::test {

int SetAccessList(const std::string& path, const char* text) {
  acl_t acl = ::acl_from_text(text);
  if (acl == nullptr)
    return errno;
  const int set = ::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl);
  // Read before acl_free, which may change errno itself; a set that succeeds gives 0 whatever
  // errno holds.
  const int error = set == 0 ? 0 : errno;
  ::acl_free(acl);
  return error;
}

std::string AccessListText(const std::string& path) {
  acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr)
    return {};
  char* text = ::acl_to_any_text(acl, nullptr, ',', 0);
  std::string result = text != nullptr ? text : "";
  ::acl_free(text);
  ::acl_free(acl);
  return result;
}

}  // namespace tvx::test
