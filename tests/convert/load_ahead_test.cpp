#include "convert/load_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tvx {
namespace {

// A load that says which path it was given, with later paths finishing first, so a result taken
// in the wrong order shows.
LoadedSheet SlowerForEarlierPaths(const std::string& path) {
  if (path == "bad")
    throw std::runtime_error("cannot load bad");
  std::this_thread::sleep_for(std::chrono::milliseconds(path == "0" ? 30 : 1));
  LoadedSheet loaded;
  loaded.Status = kLoaded;
  loaded.Adjusted = path;
  return loaded;
}

TEST(LoadAheadTest, ResultsComeInTheOrderTheLoadsWereStartedWithAnyNumberOfThreads) {
  for (const std::size_t threads : {0u, 1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    LoadAhead loads(threads, SlowerForEarlierPaths);
    for (const char* path : {"0", "1", "bad", "3"})
      loads.Start(path);
    EXPECT_EQ(loads.Waiting(), 4u);
    EXPECT_EQ(loads.TakeNext().Adjusted, "0");
    EXPECT_EQ(loads.TakeNext().Adjusted, "1");
    // A load's failure reaches the run at that load's turn, not before.
    EXPECT_THROW(loads.TakeNext(), std::runtime_error);
    EXPECT_EQ(loads.TakeNext().Adjusted, "3");
    EXPECT_EQ(loads.Waiting(), 0u);
  }
}

TEST(LoadAheadTest, WithoutThreadsNothingLoadsBeforeItsTurn) {
  std::vector<std::string> loaded;
  LoadAhead loads(0, [&](const std::string& path) {
    loaded.push_back(path);
    return LoadedSheet{};
  });
  loads.Start("a");
  loads.Start("b");
  EXPECT_TRUE(loaded.empty());
  loads.TakeNext();
  EXPECT_EQ(loaded, std::vector<std::string>{"a"});
}

TEST(LoadAheadTest, ResultsNotTakenAreDroppedWhenTheRunEnds) {
  std::atomic<int> loads{0};
  {
    LoadAhead ahead(2, [&](const std::string&) {
      ++loads;
      LoadedSheet loaded;
      loaded.Loaded = std::make_unique<Sheet>();
      return loaded;
    });
    for (int i = 0; i < 5; ++i)
      ahead.Start(std::to_string(i));
    ahead.TakeNext();
  }
  // Leaving the scope waited for the loads under way; the sheets not taken were freed with them.
  EXPECT_GE(loads.load(), 1);
}

}  // namespace
}  // namespace tvx
