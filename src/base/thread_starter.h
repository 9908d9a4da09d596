#pragma once
// How the core starts a thread: a function a test can replace to refuse threads, so that every
// path of a run that finds no room for a thread is tested.

#include <functional>
#include <thread>

namespace tvx {

// Starts a thread that runs `body`; raises std::system_error when the system has no room for one.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

}  // namespace tvx
