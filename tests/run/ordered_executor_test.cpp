#include "run/ordered_executor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tvx {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

// A thread starter under which no thread starts.
std::thread NoThread(std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Waits long enough for any run; a deadlock fails the test instead of hanging it.
void Await(std::future<void>& ready) {
  ASSERT_EQ(ready.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "what it waits for never came";
}

// What each entry came to, as delivered: "3" done, "3!" failed, "3-" skipped.
struct Delivered {
  std::mutex Mutex;
  std::vector<std::string> Results;
  std::vector<std::thread::id> Threads;

  std::vector<std::string> Taken() {
    const std::lock_guard lock(Mutex);
    return Results;
  }
};

using Executor = OrderedExecutor<int>;

// Records deliveries; jobs and second steps are the test's.
Executor::Steps Recording(
    Delivered& delivered, std::function<bool(int&, std::size_t)> work,
    std::function<void(int&)> wait = [](int&) {}) {
  return {
      .Work = std::move(work),
      .Wait = std::move(wait),
      .Deliver =
          [&delivered](int& entry, const std::exception_ptr& error, bool skipped) {
            const std::lock_guard lock(delivered.Mutex);
            delivered.Results.push_back(std::to_string(entry) + (error ? "!" : skipped ? "-" : ""));
            delivered.Threads.push_back(std::this_thread::get_id());
            return false;
          },
  };
}

// Each job waits for its turn in a given finishing order, on a thread of its own: the entries
// still come back in submission order, and none before every entry ahead of it.
TEST(OrderedExecutorTest, DeliversInSubmissionOrderWhateverOrderJobsFinishIn) {
  const std::vector<std::vector<int>> finishingOrders = {
      {0, 1, 2, 3}, {3, 2, 1, 0}, {3, 1, 0, 2}, {1, 3, 2, 0}};
  for (const std::vector<int>& order : finishingOrders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    constexpr int kJobs = 4;
    std::vector<std::promise<void>> release(kJobs);
    std::vector<std::shared_future<void>> released;
    for (auto& promise : release)
      released.push_back(promise.get_future().share());
    std::vector<std::promise<void>> finished(kJobs);
    std::mutex finishMutex;
    std::vector<int> finishedOrder;
    Delivered delivered;
    // A thread for each job, and room for all of them in flight and in the queue.
    ExecutorLimits limits{.Threads = kJobs + 1, .MaxInFlight = kJobs + 1, .QueuedPerThread = kJobs};
    Executor executor(limits, Recording(delivered, [&](int& entry, std::size_t) {
                        EXPECT_EQ(released[entry].wait_for(std::chrono::seconds(20)),
                                  std::future_status::ready);
                        {
                          const std::lock_guard lock(finishMutex);
                          finishedOrder.push_back(entry);
                        }
                        finished[entry].set_value();
                        return false;
                      }));
    for (int entry = 0; entry < kJobs; ++entry)
      executor.Submit(entry);
    executor.Add(kJobs);  // one without a job waits its turn too
    for (const int entry : order) {
      release[entry].set_value();
      std::future<void> done = finished[entry].get_future();
      Await(done);
      executor.Poll();
      // Only the entries whose every predecessor finished can have been delivered.
      const std::vector<std::string> taken = delivered.Taken();
      for (std::size_t i = 0; i < taken.size() && i < kJobs; ++i) {
        const std::lock_guard lock(finishMutex);
        EXPECT_NE(std::find(finishedOrder.begin(), finishedOrder.end(), static_cast<int>(i)),
                  finishedOrder.end())
            << "entry " << i << " was delivered before its job finished";
      }
    }
    executor.Finish();
    EXPECT_EQ(finishedOrder, order) << "the jobs did not run at once";
    EXPECT_THAT(delivered.Taken(), ElementsAre("0", "1", "2", "3", "4"));
    for (const std::thread::id thread : delivered.Threads)
      EXPECT_EQ(thread, std::this_thread::get_id()) << "delivered off the submitting thread";
  }
}

// Many jobs on few threads, some with a second step: no job begins while the bound of jobs is
// submitted and not delivered, no more run at once than there are threads, and nothing waiting
// to be let go outgrows its own bound.
TEST(OrderedExecutorTest, KeepsWithinItsBounds) {
  struct Case {
    std::size_t Threads;
    std::size_t MaxInFlight;
    std::size_t WaitingThreads;
    std::size_t MaxUnreleased;
  };
  const Case cases[] = {{1, 1, 0, 0}, {2, 3, 0, 0}, {3, 4, 2, 2}, {3, 12, 3, 5}, {4, 2, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Threads << " threads, " << c.MaxInFlight
                                      << " in flight, " << c.MaxUnreleased << " unreleased");
    constexpr int kJobs = 200;
    std::atomic<int> delivered{0};
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    // Entries delivered and not yet let go: an entry that holds a file holds it until then.
    std::atomic<int> unreleased{0};
    std::atomic<int> mostUnreleased{0};
    struct Entry {
      int Index = 0;
      std::atomic<int>* Unreleased = nullptr;  // set once delivered
      explicit Entry(int index) : Index(index) {}
      Entry(Entry&& other) noexcept : Index(other.Index), Unreleased(other.Unreleased) {
        other.Unreleased = nullptr;
      }
      ~Entry() {
        if (Unreleased != nullptr)
          --*Unreleased;
      }
    };
    OrderedExecutor<Entry>::Steps steps{
        .Work =
            [&](Entry& entry, std::size_t slot) {
              EXPECT_LT(slot, c.Threads);
              EXPECT_GE(delivered.load() + static_cast<int>(c.MaxInFlight), entry.Index + 1)
                  << "job " << entry.Index << " began with too many ahead of it";
              const int now = ++running;
              int most = mostRunning.load();
              while (now > most && !mostRunning.compare_exchange_weak(most, now)) {
              }
              // Jobs of unequal length finish out of order.
              for (int i = 0; i < (entry.Index * 7919) % 13; ++i)
                std::this_thread::yield();
              --running;
              return entry.Index % 3 == 0;
            },
        .Wait = [](Entry&) { std::this_thread::yield(); },
        .Deliver =
            [&](Entry& entry, const std::exception_ptr& error, bool skipped) {
              EXPECT_FALSE(error);
              EXPECT_FALSE(skipped);
              EXPECT_EQ(entry.Index, delivered.load());
              ++delivered;
              entry.Unreleased = &unreleased;
              const int now = ++unreleased;
              int most = mostUnreleased.load();
              while (now > most && !mostUnreleased.compare_exchange_weak(most, now)) {
              }
              return true;
            },
    };
    ExecutorLimits limits{.Threads = c.Threads,
                          .MaxInFlight = c.MaxInFlight,
                          .QueuedPerThread = 2,
                          .WaitingThreads = c.WaitingThreads,
                          .MaxUnreleased = c.MaxUnreleased,
                          .ReleaseBatch = 2};
    {
      OrderedExecutor<Entry> executor(limits, steps);
      for (int index = 0; index < kJobs; ++index) {
        executor.Submit(Entry(index));
        EXPECT_LT(index + 1 - delivered.load(), static_cast<int>(c.MaxInFlight));
      }
      executor.Finish();
    }
    EXPECT_EQ(delivered.load(), kJobs);
    EXPECT_LE(mostRunning.load(), static_cast<int>(c.Threads));
    // The one in hand besides those waiting to be let go.
    EXPECT_LE(mostUnreleased.load(), static_cast<int>(c.MaxUnreleased) + 1);
    EXPECT_EQ(unreleased.load(), 0);
  }
}

// A failure in a job or in its second step: no job begins after it, and the entries of those
// that did not begin are delivered as skipped, in their turn.
TEST(OrderedExecutorTest, NoJobBeginsAfterAFailure) {
  struct Case {
    const char* Name;
    bool FailInSecondStep;
    std::size_t Threads;
    std::size_t WaitingThreads;
  };
  const Case cases[] = {{"job, one thread", false, 1, 0},
                        {"second step, one thread", true, 1, 0},
                        {"job, three threads", false, 3, 2},
                        {"second step, three threads", true, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Delivered delivered;
    std::mutex ranMutex;
    std::vector<int> ran;
    ExecutorLimits limits{
        .Threads = c.Threads, .MaxInFlight = 8, .WaitingThreads = c.WaitingThreads};
    Executor executor(limits, Recording(
                                  delivered,
                                  [&](int& entry, std::size_t) {
                                    {
                                      const std::lock_guard lock(ranMutex);
                                      ran.push_back(entry);
                                    }
                                    if (entry == 1 && !c.FailInSecondStep)
                                      throw std::runtime_error("job failed");
                                    return true;
                                  },
                                  [&](int& entry) {
                                    if (entry == 1 && c.FailInSecondStep)
                                      throw std::runtime_error("second step failed");
                                  }));
    executor.Submit(0);
    executor.Submit(1);
    executor.Settle();
    executor.Add(2);
    executor.Submit(3);
    executor.Submit(4);
    executor.Finish();
    EXPECT_THAT(delivered.Taken(), ElementsAre("0", "1!", "2", "3-", "4-"));
    // With several threads the first two jobs may begin in either order.
    EXPECT_THAT(ran, UnorderedElementsAre(0, 1));
  }
}

// Jobs queued behind one that is running: dropped, halted or stopped, they never run, and their
// entries come back skipped after the running one's.
TEST(OrderedExecutorTest, QueuedJobsCanBeLeftUnrun) {
  enum class How { DropQueued, Halt, StopFlag };
  for (const How how : {How::DropQueued, How::Halt, How::StopFlag}) {
    SCOPED_TRACE(static_cast<int>(how));
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> stop{false};
    std::atomic<int> ran{0};
    Delivered delivered;
    // One job thread, and room in the queue: the submitting thread runs nothing itself.
    ExecutorLimits limits{.Threads = 2, .MaxInFlight = 8, .QueuedPerThread = 8};
    Executor executor(limits,
                      Recording(delivered,
                                [&](int& entry, std::size_t) {
                                  ++ran;
                                  if (entry == 0) {
                                    started.set_value();
                                    EXPECT_EQ(released.wait_for(std::chrono::seconds(20)),
                                              std::future_status::ready);
                                  }
                                  return false;
                                }),
                      &stop);
    ASSERT_EQ(executor.JobThreads(), 1u);
    executor.Submit(0);
    std::future<void> running = started.get_future();
    Await(running);
    executor.Submit(1);
    executor.Submit(2);
    switch (how) {
      case How::DropQueued:
        executor.DropQueued();
        break;
      case How::Halt:
        executor.Halt();
        break;
      case How::StopFlag:
        stop = true;
        break;
    }
    release.set_value();
    executor.Finish();
    EXPECT_THAT(delivered.Taken(), ElementsAre("0", "1-", "2-"));
    EXPECT_EQ(ran.load(), 1);
  }
}

// When no thread can start, or none is asked for, the submitting thread runs every job and
// second step itself, in order, and delivers them as with threads.
TEST(OrderedExecutorTest, WorksWithoutThreadsOfItsOwn) {
  for (const bool threadsRefused : {false, true}) {
    SCOPED_TRACE(threadsRefused);
    Delivered delivered;
    std::vector<std::thread::id> ranOn;
    ExecutorLimits limits{.Threads = threadsRefused ? 4u : 1u,
                          .MaxInFlight = 4,
                          .WaitingThreads = threadsRefused ? 3u : 0u,
                          .MaxUnreleased = 4};
    Executor executor(limits,
                      Recording(
                          delivered,
                          [&](int& entry, std::size_t slot) {
                            EXPECT_EQ(slot, 0u);
                            ranOn.push_back(std::this_thread::get_id());
                            return entry % 2 == 0;
                          },
                          [&](int&) { ranOn.push_back(std::this_thread::get_id()); }),
                      nullptr,
                      threadsRefused ? ThreadStarter(NoThread) : ThreadStarter(StartThread));
    EXPECT_EQ(executor.JobThreads(), 0u);
    EXPECT_EQ(executor.WaitingThreads(), 0u);
    std::vector<std::string> expected;
    for (int entry = 0; entry < 10; ++entry) {
      executor.Submit(entry);
      // Each job is done, and delivered, before Submit returns.
      expected.push_back(std::to_string(entry));
      EXPECT_THAT(delivered.Taken(), ElementsAreArray(expected));
    }
    executor.Finish();
    EXPECT_EQ(ranOn.size(), 15u);
    for (const std::thread::id thread : ranOn)
      EXPECT_EQ(thread, std::this_thread::get_id());
  }
}

// The submitting thread goes back to submitting as soon as there is room for another job, and
// delivers the rest of what is ready later: were it to deliver everything ready first, the job
// threads would run dry meanwhile. What entries delivered one after another share comes only once
// nothing ready is left.
TEST(OrderedExecutorTest, SubmittingGoesOnOnceThereIsRoom) {
  Delivered delivered;
  std::promise<void> open;
  const std::shared_future<void> gate = open.get_future().share();
  std::atomic<int> worked{0};
  int shared = 0;
  Executor::Steps steps = Recording(delivered, [&](int&, std::size_t) {
    gate.wait();
    ++worked;
    return false;
  });
  steps.Delivered = [&] { ++shared; };
  ExecutorLimits limits{.Threads = 2, .MaxInFlight = 4, .QueuedPerThread = 4};
  Executor executor(limits, std::move(steps));
  for (int entry = 0; entry < 3; ++entry)
    executor.Submit(entry);
  EXPECT_THAT(delivered.Taken(), ElementsAre());
  open.set_value();
  while (worked.load() < 3)
    std::this_thread::yield();
  // Three done and none delivered: one makes room for the fourth.
  executor.Submit(3);
  EXPECT_THAT(delivered.Taken(), ElementsAre("0"));
  EXPECT_EQ(shared, 0);
  // A poll on the way delivers no more than that either. (The fourth job begun on the one job
  // thread shows the third is done: only then is the front sure to be ready after the poll.)
  while (worked.load() < 4)
    std::this_thread::yield();
  executor.Poll();
  EXPECT_THAT(delivered.Taken(), ElementsAre("0", "1"));
  EXPECT_EQ(shared, 0);
  executor.Settle();
  EXPECT_THAT(delivered.Taken(), ElementsAre("0", "1", "2", "3"));
  // Once, when nothing ready is left; twice when the fourth job, begun but not yet marked done,
  // was not ready when the settling began (a slow machine, ThreadSanitizer).
  EXPECT_GE(shared, 1);
  EXPECT_LE(shared, 2);
  executor.Finish();
}

}  // namespace
}  // namespace tvx
