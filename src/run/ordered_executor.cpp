/*
 * Starts the executor's threads unless another starter is passed.
 */
#include "run/ordered_executor.h"

namespace tvx {

std::thread StartThread(std::function<void()> body) {
  // The caller must join or detach the result.
  return std::thread(std::move(body));
}

}  // namespace tvx
